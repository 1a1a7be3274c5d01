// Painting the waveform strip at 1920 px with a full 2048-bin song against
// painting the same strip without peaks (background, texts, groove), measured
// in the same run. Target: a full paint under 2 ms.
//   bench_waveform_paint [paints]
#include "ui/transport/waveform_widget.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Median milliseconds per paint over several rounds.
double paintMs(WaveformWidget& w, QImage& target, int paints)
{
    std::vector<double> rounds;
    for (int r = 0; r < 7; ++r) {
        const auto t0 = Clock::now();
        for (int i = 0; i < paints; ++i)
            w.render(&target);
        rounds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / paints);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int paints = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    constexpr qint64 kSongMs = 215000;
    WaveformWidget w;
    w.resize(1920, WaveformWidget::kWaveShownH);
    QImage target(w.size(), QImage::Format_ARGB32_Premultiplied);

    w.setDurationMs(kSongMs);
    w.resetZoom();
    w.setPlayheadMs(kSongMs / 3);
    w.setLoopRangeMs(60000, 120000);
    const double emptyMs = paintMs(w, target, paints);

    QList<float> mins(2048), maxs(2048);
    for (int i = 0; i < 2048; ++i) {
        maxs[i] = float(0.5 + 0.5 * std::sin(i * 0.05));
        mins[i] = -maxs[i] * 0.8f;
    }
    w.setPeaks(mins, maxs, kSongMs);
    const double fullMs = paintMs(w, target, paints);

    std::printf("%-44s %8.3f ms\n", "strip without peaks (reference)", emptyMs);
    std::printf("%-44s %8.3f ms   ratio %5.2f   target < 2 ms: %s\n", "strip with 2048 bins, 640 bars at 1920 px",
                fullMs, fullMs / emptyMs, fullMs < 2.0 ? "met" : "MISSED");
    return 0;
}
