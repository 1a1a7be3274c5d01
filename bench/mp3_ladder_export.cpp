// A practice ladder (a 20 s section, 70 -> 100 % in 5 % steps, twice each, a
// count-in before every step) against the plain export of the same section at
// 80 %, in the same run; both reported per second of MP3 written, so the ratio
// shows what the repeated seeks, the stretcher restarts and the clicks cost.
// CPU time is printed beside wall time because wall time swings on a shared machine.
#include "export/mp3_exporter.h"

#include "analysis.h"
#include "fixtures.h"

#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Cost per second of MP3 written; 0 wall when the export failed.
Cost exportCost(const ExportJob& job)
{
    Mp3Exporter exporter;
    bool done = false;
    QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool success, const QString&) { done = success; });
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    exporter.run(job);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - c0;
    const double seconds = an::decode(job.outputPath.toStdString()).seconds();
    if (!done || seconds <= 0)
        return {};
    return {wall / seconds, cpu / seconds};
}

Cost median(std::vector<Cost> v)
{
    auto mid = [&](auto field) {
        std::vector<double> x;
        for (const Cost& c : v)
            x.push_back(c.*field);
        std::sort(x.begin(), x.end());
        return x[x.size() / 2];
    };
    return {mid(&Cost::wall), mid(&Cost::cpu)};
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    fx::Progression p;
    p.degrees = {1, 6, 4, 5};
    p.secondsPerChord = 2.5;
    p.repeats = 6; // 60 s
    p.instrument = 1;
    p.drums = true;
    const std::string song = fx::progression("bench_ladder_song.flac", p);

    QTemporaryDir dir;
    ExportJob plain;
    plain.inputPath = QString::fromStdString(song);
    plain.outputPath = dir.filePath("plain.mp3");
    plain.startMs = 20000;
    plain.endMs = 40000;
    plain.tempoPercent = 80;
    plain.pitchSemiTones = 2;
    ExportJob ladder = plain;
    ladder.outputPath = dir.filePath("ladder.mp3");
    ladder.ladder = true;
    ladder.ladderFromPercent = 70;
    ladder.ladderToPercent = 100;
    ladder.ladderStepPercent = 5;
    ladder.ladderRepeats = 2;

    std::vector<Cost> a, b;
    for (int i = 0; i < rounds; ++i) {
        b.push_back(exportCost(plain));
        a.push_back(exportCost(ladder));
        if (a.back().wall <= 0 || b.back().wall <= 0) {
            std::fprintf(stderr, "an export failed\n");
            return 1;
        }
    }
    const Cost l = median(a), r = median(b);
    std::printf("per second of MP3, median of %d rounds (wall ms / cpu ms)\n", rounds);
    std::printf("  ladder 70->100 %% by 5, twice, 20 s section : %6.2f / %6.2f\n", l.wall * 1000, l.cpu * 1000);
    std::printf("  plain export of the section at 80 %%        : %6.2f / %6.2f\n", r.wall * 1000, r.cpu * 1000);
    std::printf("ratio ladder to plain: wall %.2f  cpu %.2f\n", l.wall / r.wall, l.cpu / r.cpu);
    return 0;
}
