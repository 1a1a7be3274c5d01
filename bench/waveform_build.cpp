// Waveform peaks against a plain mono decode of the same file with FfPcm,
// measured in the same run, and the memory a build needs for songs of
// different lengths.
//   bench_waveform_build [runs]
#include "ff_pcm.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Each timing run writes a value read from its result here; a volatile store cannot be dropped, so
// the decode loop and the build keep their work.
volatile float g_sink = 0;

struct HeapWatch {
    size_t base = 0;
    size_t peak = 0;
};

// Bytes in malloc'd chunks plus bytes in separately mmap'd large blocks, so large buffers count
// too.
size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// Opens as mono and reads 4096-frame blocks until a read gives no frames (a failing read also
// reports zero); the time includes the open. With a watch, the heap is sampled after every block.
double plainDecode(const std::string& path, HeapWatch* watch = nullptr)
{
    const auto t0 = Clock::now();
    FfPcm reader;
    if (reader.openPathUtf8(path.c_str(), 1) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> buffer(4096);
    float acc = 0;
    for (;;) {
        uint64_t got = 0;
        reader.readFrames(buffer.data(), buffer.size(), &got);
        if (got == 0)
            break;
        acc += buffer[0];
        if (watch)
            watch->peak = std::max(watch->peak, heapInUse());
    }
    g_sink = acc;
    return seconds(t0, Clock::now());
}

double buildPeaks(const std::string& path)
{
    // Holds two 2048-float arrays; the allocation happens before the clock starts, so only the
    // build is timed.
    auto out = std::make_unique<sorvane_waveform>();
    const auto t0 = Clock::now();
    if (sorvane_waveform_build_path(path.c_str(), out.get()) != SORVANE_OK) {
        std::fprintf(stderr, "build failed for %s\n", path.c_str());
        std::exit(1);
    }
    const double t = seconds(t0, Clock::now());
    g_sink = out->maxs[100];
    return t;
}

// On Linux ru_maxrss is the process's peak resident size in KiB; it never falls, so two readings
// give only the growth of the peak.
long maxRssKb()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Heap in use above what was in use before the build, sampled at every progress report.
size_t peakBuildHeap(const std::string& path)
{
    HeapWatch watch;
    auto out = std::make_unique<sorvane_waveform>();
    watch.base = heapInUse();
    // The callback applies to every later build, so it is cleared right after this one; otherwise
    // later builds would write into this function's dead HeapWatch.
    sorvane_waveform_set_progress(
        [](void* user, const sorvane_waveform*, int) {
            auto* w = static_cast<HeapWatch*>(user);
            w->peak = std::max(w->peak, heapInUse());
        },
        &watch);
    sorvane_waveform_build_path(path.c_str(), out.get());
    sorvane_waveform_set_progress(nullptr, nullptr);
    // The peak can stay at or below the starting heap; the result is then 0 instead of an unsigned
    // wrap.
    return watch.peak > watch.base ? watch.peak - watch.base : 0;
}

size_t peakDecodeHeap(const std::string& path)
{
    HeapWatch watch;
    watch.base = heapInUse();
    plainDecode(path, &watch);
    return watch.peak > watch.base ? watch.peak - watch.base : 0;
}

std::string song(const std::string& name, double minutes)
{
    fx::Progression p;
    p.secondsPerChord = 2.0;
    // Repeats are truncated: with four degrees, 5 minutes gives 300 / 8 = 37 repeats, i.e. 296 s.
    p.repeats = static_cast<int>(minutes * 60 / (p.secondsPerChord * p.degrees.size()));
    p.instrument = 1;
    p.drums = true;
    const std::string path = fx::progression(name, p);
    if (path.empty()) {
        std::fprintf(stderr, "could not generate %s\n", name.c_str());
        std::exit(1);
    }
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    // At least one run; 5 by default.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("generating fixtures...\n");
    std::fflush(stdout);
    const std::vector<std::pair<std::string, std::string>> songs = {
        {"MP3 5 min", song("song5.mp3", 5)},
        {"FLAC 5 min", song("song5.flac", 5)},
    };

    std::printf("\n%-12s %12s %12s %8s   (best of %d, interleaved)\n", "file", "decode s", "peaks s", "ratio", runs);
    for (const auto& [label, path] : songs) {
        plainDecode(path); // warm the page cache
        // Decode and build alternate within each run and the minimum of each is kept, so load that
        // comes and goes hits both alike.
        double bestDecode = 1e9, bestBuild = 1e9;
        for (int i = 0; i < runs; ++i) {
            bestDecode = std::min(bestDecode, plainDecode(path));
            bestBuild = std::min(bestBuild, buildPeaks(path));
        }
        // The ratio is build time over decode time: above 1 the peaks cost more than the decode
        // alone.
        std::printf("%-12s %12.3f %12.3f %7.3fx\n", label.c_str(), bestDecode, bestBuild, bestBuild / bestDecode);
    }

    // The plain decode's own heap (FFmpeg's buffers and its seek index, which
    // libavformat caps at max_index_size) is the reference for the build's.
    std::printf("\npeak heap above the caller's: plain decode, peaks build, difference; max RSS growth\n");
    // The 5-minute files from the timing table are reused; only the 20-minute ones are generated
    // here.
    const std::vector<std::pair<std::string, std::string>> lengths = {
        {"MP3 5 min", songs[0].second},
        {"MP3 20 min", song("song20.mp3", 20)},
        {"FLAC 5 min", songs[1].second},
        {"FLAC 20 min", song("song20.flac", 20)},
    };
    for (const auto& [label, path] : lengths) {
        // RSS is read around both heap probes; as the peak only rises, a row shows growth beyond
        // every earlier row, often 0.
        const long rss0 = maxRssKb();
        const size_t decodeHeap = peakDecodeHeap(path);
        const size_t buildHeap = peakBuildHeap(path);
        const long rss1 = maxRssKb();
        std::printf("%-12s decode %8.1f KiB   build %8.1f KiB   diff %+7.1f KiB   max RSS +%ld KiB\n", label.c_str(),
                    decodeHeap / 1024.0, buildHeap / 1024.0, (double(buildHeap) - double(decodeHeap)) / 1024.0,
                    rss1 - rss0);
    }
    return 0;
}
