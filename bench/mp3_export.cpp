// Exporting a 5-minute song at tempo 80 % and +2 semitones to a 192 kbit/s
// MP3, against the ffmpeg command-line tool encoding the same file to a
// 192 kbit/s MP3 with libmp3lame and nothing else changed, in the same run.
// A second reference runs LAME at the exporter's quality (2) so the share of
// the encoder settings shows. CPU time is printed beside wall time because
// wall time swings on a shared machine.
#include "export/mp3_exporter.h"

#include "fixtures.h"

#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct Cost {
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// who: RUSAGE_SELF for work in this process, RUSAGE_CHILDREN for a tool it runs.
Cost measure(int who, const std::function<bool()>& work, bool* ok)
{
    const double c0 = cpuSeconds(who);
    const auto t0 = std::chrono::steady_clock::now();
    *ok = work() && *ok;
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), cpuSeconds(who) - c0};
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
    p.repeats = 30; // 300 s
    p.instrument = 1;
    p.drums = true;
    const std::string song = fx::progression("bench_song.flac", p);

    QTemporaryDir dir;
    const std::string ref = dir.filePath("reference.mp3").toStdString();
    const std::string plain = "-i " + song + " -vn -c:a libmp3lame -b:a 192k " + ref;
    const std::string q2 = "-i " + song + " -vn -c:a libmp3lame -b:a 192k -compression_level 2 " + ref;

    ExportJob job;
    job.inputPath = QString::fromStdString(song);
    job.outputPath = dir.filePath("export.mp3");
    job.tempoPercent = 80;
    job.pitchSemiTones = 2;
    job.bitrateKbps = 192;

    bool ok = true;
    std::vector<Cost> ours, ffPlain, ffQ2;
    for (int i = 0; i < rounds; ++i) {
        ffPlain.push_back(measure(RUSAGE_CHILDREN, [&] { return fx::ffmpeg(plain); }, &ok));
        ours.push_back(measure(RUSAGE_SELF, [&] {
            Mp3Exporter exporter;
            bool done = false;
            QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool success, const QString&) { done = success; });
            exporter.run(job);
            return done;
        }, &ok));
        ffQ2.push_back(measure(RUSAGE_CHILDREN, [&] { return fx::ffmpeg(q2); }, &ok));
    }
    if (!ok) {
        std::fprintf(stderr, "an export or an ffmpeg run failed\n");
        return 1;
    }
    const Cost a = median(ours), b = median(ffPlain), c = median(ffQ2);
    std::printf("5-min song, median of %d rounds (wall s / cpu s)\n", rounds);
    std::printf("  export, tempo 80%%, +2 st, 192 kbps, LAME q2 : %6.2f / %6.2f\n", a.wall, a.cpu);
    std::printf("  ffmpeg libmp3lame 192 kbps, unchanged       : %6.2f / %6.2f\n", b.wall, b.cpu);
    std::printf("  ffmpeg libmp3lame 192 kbps, LAME q2         : %6.2f / %6.2f\n", c.wall, c.cpu);
    std::printf("ratio to ffmpeg unchanged: wall %.2f  cpu %.2f\n", a.wall / b.wall, a.cpu / b.cpu);
    std::printf("ratio to ffmpeg at q2    : wall %.2f  cpu %.2f\n", a.wall / c.wall, a.cpu / c.cpu);
    return 0;
}
