// Render path cost: a 5-minute song at tempo 75 % and +2 semitones rendered
// offline period by period, against the soundstretch tool doing the same change
// on the same file in the same run. The CPU time is the process's: the
// engine's reader thread, which decodes, is counted with the render path.
// And the render path's allocations (every malloc, the libraries' included).
#include "engine_testing.h"
#include "fixtures.h"
#include "render_allocation_hook.h"
#include "sorvane_core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/resource.h>
#include <time.h>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_period{0};
// Period index of each allocation made inside the render path (the first ones).
long g_allocPeriods[64];
std::atomic<int> g_allocCount{0};

} // namespace

void onRenderAllocation()
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const int i = g_allocCount.fetch_add(1, std::memory_order_relaxed);
    if (i < 64)
        g_allocPeriods[i] = g_period.load(std::memory_order_relaxed);
}

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct RenderResult {
    double wall = 0;
    double cpu = 0;
    double outputSeconds = 0;
    long periods = 0;
    int allocFirst = 0;  // first 8 periods
    int allocSteady = 0; // from there to the last second of output
    int allocEnd = 0;    // the last second: end of the data, drain and flush
};

RenderResult renderSong(const std::string& path, uint32_t period)
{
    RenderResult r;
    sorvane_engine* e = sorvane_testing::createOffline();
    char err[512] = "";
    if (sorvane_open_path(e, path.c_str(), err, sizeof err) != SORVANE_OK) {
        std::fprintf(stderr, "open failed: %s\n", err);
        std::exit(1);
    }
    sorvane_set_tempo(e, 75);
    sorvane_set_pitch(e, 2);
    sorvane_play(e);
    std::vector<float> out(size_t(period) * 2);
    g_allocCount = 0;
    g_counting = true;
    const double c0 = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    long k = 0;
    for (; sorvane_is_playing(e); ++k) {
        g_period.store(k, std::memory_order_relaxed);
        sorvane_testing::render(e, out.data(), period);
    }
    r.wall = seconds(std::chrono::steady_clock::now() - t0);
    r.cpu = processCpuSeconds() - c0;
    g_counting = false;
    r.periods = k;
    r.outputSeconds = double(k) * period / 44100.0;
    const long lastSecond = k - long(44100 / period);
    for (int i = 0; i < std::min(64, g_allocCount.load()); ++i) {
        if (g_allocPeriods[i] < 8)
            ++r.allocFirst;
        else if (g_allocPeriods[i] < lastSecond)
            ++r.allocSteady;
        else
            ++r.allocEnd;
    }
    sorvane_destroy(e);
    return r;
}

struct ToolResult {
    double wall = 0;
    double cpu = 0;
};

double childrenCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

ToolResult runSoundstretch(const std::string& in, const std::string& out)
{
    const std::string cmd = "soundstretch '" + in + "' '" + out + "' -tempo=-25 -pitch=2 >/dev/null 2>&1";
    const double c0 = childrenCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "soundstretch failed\n");
        std::exit(1);
    }
    return {seconds(std::chrono::steady_clock::now() - t0), childrenCpuSeconds() - c0};
}

} // namespace

int main()
{
    fx::Progression p;
    p.degrees = {1, 6, 4, 5};
    p.secondsPerChord = 2.5;
    p.repeats = 30; // 300 s
    p.instrument = 1;
    p.drums = true;
    const std::string song = fx::progression("bench_song_5min.wav", p);
    const std::string stretched = fx::pathFor("bench_soundstretch_out.wav");
    const double songSeconds = 300.0;

    // Interleaved, best of three each: the machine may be shared.
    RenderResult engine, last;
    engine.wall = engine.cpu = 1e9;
    ToolResult tool{1e9, 1e9};
    for (int i = 0; i < 3; ++i) {
        last = renderSong(song, 512);
        engine.wall = std::min(engine.wall, last.wall);
        engine.cpu = std::min(engine.cpu, last.cpu);
        const ToolResult t = runSoundstretch(song, stretched);
        tool.wall = std::min(tool.wall, t.wall);
        tool.cpu = std::min(tool.cpu, t.cpu);
    }
    std::printf("song %.0f s -> %.1f s of output at tempo 75 %% and +2 semitones, 512-frame periods\n", songSeconds,
                last.outputSeconds);
    std::printf("render path:  wall %.3f s (%.0fx real time), cpu %.3f s (%.0fx real time; target >= 150x)\n",
                engine.wall, songSeconds / engine.wall, engine.cpu, songSeconds / engine.cpu);
    std::printf("soundstretch: wall %.3f s (%.0fx real time), cpu %.3f s (%.0fx real time)\n", tool.wall,
                songSeconds / tool.wall, tool.cpu, songSeconds / tool.cpu);
    std::printf("render path / soundstretch: wall %.2f, cpu %.2f (target <= 1.3)\n", engine.wall / tool.wall,
                engine.cpu / tool.cpu);
    std::printf("allocations inside the render path: first 8 periods %d, steady state %d, "
                "last second (end of data: reader drain, processor flush) %d\n",
                last.allocFirst, last.allocSteady, last.allocEnd);
    return 0;
}
