/*
 * Draws the song's peak bars across the plot with the loop's shading beneath them, and turns
 * presses on the plot into seeks. setPeaks and clearPeaks hold the peak data and end the loading
 * state that setLoading begins. paint clips to the plot and draws the shading first so the bars
 * sit on top of it. Each bar takes its colour from barColor, which reads the playhead, the A/B
 * range and the lead-in from the WaveView. A press opens a seek on the host, moves keep seeking,
 * and the release hands the host the final time.
 */
#include "ui/transport/lanes/peaks_lane.h"

#include "ui/transport/waveform_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor kOutsideLoopShade(42, 32, 24, 90);
const QColor kInsideLoopShade(28, 58, 46, 70);

} // namespace

void PeaksLane::setPeaks(const QList<float>& mins, const QList<float>& maxs)
{
    mins_ = mins;
    maxs_ = maxs;
    // Bars read both lists per bin; a mismatched pair draws only what both hold.
    const qsizetype n = std::min(mins_.size(), maxs_.size());
    mins_.resize(n);
    maxs_.resize(n);
    loading_ = false;
}

void PeaksLane::clearPeaks()
{
    mins_.clear();
    maxs_.clear();
    loading_ = false;
}

// The order of the tests sets precedence: anything before the playhead is coloured played, even
// inside the loop. Ahead of it, the loop's [start, end) wins over the lead-in, which covers the
// leadInMs just before the start. Example: loop 10000–20000 ms, lead-in 2000, playhead 5000:
// t=9000 gets the half mix, t=15000 the loop colour, and t=20000 the outside colour.
QColor PeaksLane::barColor(const WaveView& view, qint64 tMs)
{
    const LookSwatch& look = view.look;
    if (tMs < view.playheadMs)
        return look.wavePlayed;
    if (!view.hasAbRange())
        return look.waveAhead;
    if (tMs >= view.loopStartMs && tMs < view.loopEndMs)
        return look.waveLoopIn;
    if (view.leadInMs > 0 && tMs < view.loopStartMs && tMs >= view.loopStartMs - view.leadInMs)
        return mixLookColors(look.waveLoopIn, look.waveLoopOut, 0.5);
    return look.waveLoopOut;
}

void PeaksLane::paint(QPainter& p, const WaveView& view) const
{
    p.save();
    p.setClipRect(view.plot);
    paintShading(p, view);
    paintBars(p, view);
    p.restore();
}

void PeaksLane::paintShading(QPainter& p, const WaveView& view) const
{
    const QRect& plot = view.plot;
    if (!view.hasAbRange() || view.durationMs <= 0 || plot.isEmpty())
        return;
    const int xa = view.xAtMs(view.loopStartMs);
    const int xb = view.xAtMs(view.loopEndMs);
    // The three fills run plot left to A, A to B, and B to the plot's right edge. Inside the loop
    // the fill is at least 1 px wide, so a very short loop stays visible. plot.right() + 1 is
    // needed because QRect's right() is left + width - 1.
    p.fillRect(QRect(plot.left(), plot.top(), xa - plot.left(), plot.height()), kOutsideLoopShade);
    p.fillRect(QRect(xa, plot.top(), std::max(1, xb - xa), plot.height()), kInsideLoopShade);
    p.fillRect(QRect(xb, plot.top(), plot.right() + 1 - xb, plot.height()), kOutsideLoopShade);
    if (view.leadInMs > 0) {
        // The run-up is heard each pass: half way between outside and inside.
        const int xl = view.xAtMs(std::max<qint64>(0, view.loopStartMs - view.leadInMs));
        QColor lead = view.look.accent;
        lead.setAlpha(40);
        p.fillRect(QRect(xl, plot.top(), std::max(1, xa - xl), plot.height()), lead);
        QColor edge = view.look.accent;
        edge.setAlpha(160);
        p.setPen(QPen(edge, 1, Qt::DashLine));
        p.drawLine(xl, plot.top(), xl, plot.bottom());
    }
}

void PeaksLane::paintBars(QPainter& p, const WaveView& view) const
{
    const QRect& plot = view.plot;
    if (plot.isEmpty())
        return;
    // The loading text shows only while no peaks are held; once setPeaks has run, the real bars
    // replace it.
    if (loading_ && mins_.isEmpty()) {
        p.setPen(view.look.muted);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("波形加载中…"));
        return;
    }
    if (mins_.isEmpty() || view.durationMs < 1) {
        p.setPen(view.look.muted);
        p.drawText(plot, Qt::AlignCenter, QStringLiteral("波形"));
        return;
    }
    // The bottom kWaveBarBottomPad rows are left without bars. ProgressLane draws its time texts
    // there when the waveform is shown.
    const int usable = std::max(0, plot.height() - WaveformWidget::kWaveBarBottomPad);
    const int mid = plot.top() + usable / 2;
    const int amp = std::max(8, usable / 2 - 3);
    const qint64 n = mins_.size();
    const qint64 dur = std::max<qint64>(1, view.durationMs);
    const int end = plot.left() + plot.width();
    const int step = WaveformWidget::kWaveBarPx + WaveformWidget::kWaveGapPx;
    // One bar is drawn every bar-plus-gap pixels. Each bar averages the bins between the times at
    // x and at x + 2, clamped to the plot.
    for (int x = plot.left(); x < end; x += step) {
        const qint64 t = view.msAtX(x);
        const qint64 t2 = view.msAtX(std::min(x + 2, end - 1));
        // A time is scaled onto the n bins. Example: n=1000, dur=200000, t=50000 gives bin 250.
        // The min keeps t == dur inside the list.
        qint64 b0 = std::min(n - 1, n * t / dur);
        qint64 b1 = std::min(n - 1, n * t2 / dur);
        if (b1 < b0)
            std::swap(b0, b1);
        double sum = 0;
        for (qint64 b = b0; b <= b1; ++b)
            sum += std::max(std::fabs(maxs_[b]), std::fabs(mins_[b]));
        // The average of absolute peaks is capped at 1, then raised to the power 0.62 so quiet
        // passages stand taller. Example: 0.25 becomes about 0.42.
        double m = std::min(1.0, sum / double(b1 - b0 + 1));
        m = std::pow(m, 0.62);
        const int h = std::max(1, int(m * amp));
        // Each bar is centred on mid and is 2h tall, at least 2 px, so silence still shows a thin
        // line.
        p.fillRect(QRect(x, mid - h, WaveformWidget::kWaveBarPx, 2 * h), barColor(view, t));
    }
}

bool PeaksLane::press(QPointF pos, const WaveView& view, LaneHost& host)
{
    // The host is told a seek is starting before the first position arrives. The press is always
    // taken, so no lane below it sees it.
    host.pressToSeek();
    host.seekTo(view.msAtX(int(pos.x())));
    return true;
}

void PeaksLane::move(QPointF pos, const WaveView& view, LaneHost& host) { host.seekTo(view.msAtX(int(pos.x()))); }

void PeaksLane::release(QPointF pos, const WaveView& view, LaneHost& host)
{
    // Moves only pass positions through seekTo; the release hands over the final time.
    host.releaseSeek(view.msAtX(int(pos.x())));
}

bool PeaksLane::doubleClick(QPointF, const WaveView&, LaneHost& host)
{
    // A double click on the peaks returns the zoom to its default and is consumed.
    host.resetZoom();
    return true;
}
