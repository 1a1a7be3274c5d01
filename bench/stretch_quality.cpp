// Cost of the two stretch qualities per stream: a 2-minute song (chords and
// drums, a 192 kbit/s MP3) at tempo 75 % and +2 semitones rendered offline
// period by period in "standard" and "high", against a plain decode of the
// same file in the same run. The CPU time is the process's (the reader thread, which decodes, is
// counted with the render path); a stream's share of one core is that time
// over the length of the audio it made. And the render path's allocations
// (every malloc, the libraries' included) after the first periods.
//
//   bench_stretch_quality [rounds]   (3 by default; the best of them counts)
#include "engine_testing.h"
#include "ff_pcm.h"
#include "fixtures.h"
#include "render_allocation_hook.h"
#include "sorvane_core.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

} // namespace

void onRenderAllocation()
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

namespace {

constexpr double kRate = 44100.0;

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double decodeCpu(const std::string& path)
{
    FfPcm pcm;
    if (pcm.openPathUtf8(path.c_str(), 2) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<float> buf(4096 * 2);
    const double c0 = processCpuSeconds();
    uint64_t got = 0;
    while (pcm.readFrames(buf.data(), 4096, &got) == 0 && got > 0) {
    }
    return processCpuSeconds() - c0;
}

struct Render {
    double cpu = 1e9;
    double outputSeconds = 0;
    long allocations = 0; // after the first 8 periods, to the end of the song
};

Render render(const std::string& path, int quality)
{
    Render r;
    sorvane_engine* e = sorvane_testing::createOffline();
    sorvane_set_stretch_quality(e, quality);
    char err[512] = "";
    if (sorvane_open_path(e, path.c_str(), err, sizeof err) != SORVANE_OK) {
        std::fprintf(stderr, "open failed: %s\n", err);
        std::exit(1);
    }
    sorvane_set_tempo(e, 75);
    sorvane_set_pitch(e, 2);
    sorvane_play(e);
    constexpr uint32_t kPeriod = 512;
    std::vector<float> out(size_t(kPeriod) * 2);
    g_allocations = 0;
    const double c0 = processCpuSeconds();
    long k = 0;
    for (; sorvane_is_playing(e); ++k) {
        g_counting = k >= 8;
        sorvane_testing::render(e, out.data(), kPeriod);
    }
    g_counting = false;
    r.cpu = processCpuSeconds() - c0;
    r.outputSeconds = double(k) * kPeriod / kRate;
    r.allocations = g_allocations.load();
    sorvane_destroy(e);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    fx::Progression p;
    p.degrees = {1, 6, 4, 5};
    p.secondsPerChord = 2.5;
    p.repeats = 12; // 120 s
    p.instrument = 1;
    p.drums = true;
    const std::string wav = fx::progression("bench_song_2min.wav", p);
    const std::string song = fx::pathFor("bench_song_2min.mp3");
    if (!fx::ffmpeg("-i '" + wav + "' -b:a 192k '" + song + "'")) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double songSeconds = 120.0;

    // Interleaved, best of the rounds each: the machine may be shared.
    double decode = 1e9;
    Render standard, high;
    long standardAllocs = 0, highAllocs = 0;
    for (int i = 0; i < rounds; ++i) {
        decode = std::min(decode, decodeCpu(song));
        const Render s = render(song, SORVANE_STRETCH_STANDARD);
        const Render h = render(song, SORVANE_STRETCH_HIGH);
        standardAllocs += s.allocations;
        highAllocs += h.allocations;
        if (s.cpu < standard.cpu)
            standard = s;
        if (h.cpu < high.cpu)
            high = h;
    }
    std::printf("MP3 song %.0f s at 44.1 kHz -> %.1f s of output at tempo 75 %% and +2 semitones, 512-frame periods, "
                "best of %d\n",
                songSeconds, high.outputSeconds, rounds);
    std::printf("plain decode:   cpu %.3f s, %5.2f %% of a core per stream\n", decode, 100.0 * decode / songSeconds);
    const struct {
        const char* name;
        const Render& r;
        long allocs;
        const char* target;
    } rows[] = {{"standard", standard, standardAllocs, ""}, {"high", high, highAllocs, " (target <= 15 %)"}};
    for (const auto& row : rows) {
        std::printf("%-8s stream: cpu %.3f s, %5.2f %% of a core per stream%s, %.1fx the plain decode; "
                    "render-path allocations after the first periods: %ld\n",
                    row.name, row.r.cpu, 100.0 * row.r.cpu / row.r.outputSeconds, row.target, row.r.cpu / decode,
                    row.allocs);
    }
    std::printf("high / standard: cpu %.2f\n", high.cpu / standard.cpu);
    return 0;
}
