// Professional-output host cost per period: the host's buffer switch (render
// into the mix, conversion into every driver channel, rate conversion when the
// driver runs at another rate) against the render call alone, measured in the
// same run on an in-process driver; and allocations after the first periods.
#include "asio_fake.h"
#include "asio_host.h"

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Set only around the timed ticks in measure, so the allocation hooks below count nothing during
// setup, warm-up or the render-alone loop.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Reads the CPU time of the calling thread only, so work done on any other thread is not included
// in either figure.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Sine {
    double phase = 0;
    double step = 2.0 * M_PI * 440.0 / 44100.0;
    // Writes interleaved stereo, the same sample to both channels, so out must hold 2 * frames
    // floats.
    static void render(void* user, float* out, int frames)
    {
        auto* self = static_cast<Sine*>(user);
        for (int i = 0; i < frames; ++i) {
            const float s = float(0.5 * std::sin(self->phase));
            self->phase += self->step;
            out[2 * i] = out[2 * i + 1] = s;
        }
    }
};

struct Result {
    double hostPerPeriod = 0;   // CPU seconds
    double renderPerPeriod = 0; // CPU seconds, render alone
    double periodSeconds = 0;
    long allocations = 0;
};

// Opens the player on an in-process fake driver, times 20000 driver ticks, then times Sine::render
// alone over the same number of periods with the frame count the host would render per period. On
// a failed open or start, the returned Result is all zeros.
Result measure(const char* id, int outputs, int sampleType, double fileRate, double driverRate, int frames)
{
    fx::FakeAsioConfig config;
    config.outputs = outputs;
    config.sampleTypes.assign(size_t(outputs), sampleType);
    config.rate = driverRate;
    config.anyRate = fileRate == driverRate;
    config.preferredFrames = frames;
    fx::FakeAsioDriver fake(config);
    fake.registerAs(id, id);
    Sine sine;
    // The phase step follows the file's rate, the rate the player is opened with.
    sine.step = 2.0 * M_PI * 440.0 / fileRate;
    sorvane_asio::Player player;
    char err[256] = "";
    Result r;
    if (!player.open(id, fileRate, 0, 1, &Sine::render, &sine, err, sizeof err) || !player.start()) {
        std::fprintf(stderr, "open failed: %s\n", err);
        return r;
    }
    const int periods = 20000;
    // Warm-up ticks run before counting starts, so allocations made in the first periods are left
    // out of the count.
    for (int i = 0; i < 64; ++i)
        fake.tick();
    g_allocations = 0;
    g_counting = true;
    const double t0 = threadCpuSeconds();
    for (int i = 0; i < periods; ++i)
        fake.tick();
    const double t1 = threadCpuSeconds();
    g_counting = false;
    r.allocations = g_allocations;
    player.close();

    std::vector<float> mix(size_t(frames) * 2);
    // Frames rendered per driver period when the rates differ: 256 frames at 44100 to 48000 gives
    // lround(235.2) = 235; 64 frames at 44100 to 96000 gives lround(29.4) = 29.
    const int renderFrames = int(std::lround(frames * fileRate / driverRate));
    // The buffer holds two floats per frame for the larger of the two counts, so the render loop
    // below fits in it.
    mix.resize(size_t(std::max(renderFrames, frames)) * 2);
    const double t2 = threadCpuSeconds();
    for (int i = 0; i < periods; ++i)
        Sine::render(&sine, mix.data(), renderFrames);
    const double t3 = threadCpuSeconds();
    r.hostPerPeriod = (t1 - t0) / periods;
    r.renderPerPeriod = (t3 - t2) / periods;
    // Period length in seconds, for example 256 / 48000 ≈ 5.33 ms, against which the host's
    // per-period cost is set.
    r.periodSeconds = frames / driverRate;
    return r;
}

} // namespace

// Every allocation of the process goes through these (operator new and
// FFmpeg's av_malloc included), so a period that allocates is counted.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

static inline void noteAllocation()
{
    // Relaxed ordering is enough: the value is only a count, read after counting stops on the same
    // thread.
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}
// These definitions replace the C library's allocation entry points and forward to glibc's
// internal __libc_* functions.
void* malloc(size_t n) noexcept
{
    noteAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) noexcept
{
    noteAllocation();
    return __libc_realloc(p, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) noexcept
{
    noteAllocation();
    void* p = __libc_memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void* aligned_alloc(size_t alignment, size_t n) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, n);
}
}

int main()
{
    struct Case {
        const char* what;
        int outputs, type;
        double fileRate, driverRate;
        int frames;
    };
    const Case cases[] = {
        {"float, 2 outputs, same rate", 2, sorvane_asio::kAsioFloat32Lsb, 48000, 48000, 256},
        {"int24 MSB, 8 outputs, same rate", 8, sorvane_asio::kAsioInt24Msb, 48000, 48000, 256},
        {"int32 LSB, 2 outputs, 44.1 -> 48 kHz", 2, sorvane_asio::kAsioInt32Lsb, 44100, 48000, 256},
        {"float, 2 outputs, 44.1 -> 96 kHz, 64 frames", 2, sorvane_asio::kAsioFloat32Lsb, 44100, 96000, 64},
    };
    std::printf("%-44s %14s %14s %12s\n", "case", "host/render", "host/period", "allocations");
    for (const Case& c : cases) {
        const Result r = measure("bench:asio", c.outputs, c.type, c.fileRate, c.driverRate, c.frames);
        // The first column is the host's cost as a multiple of the render call alone. The second
        // is the host's cost as a percentage of the period's wall-clock length.
        std::printf("%-44s %14.2f %13.4f%% %12ld\n", c.what, r.hostPerPeriod / r.renderPerPeriod,
                    100.0 * r.hostPerPeriod / r.periodSeconds, r.allocations);
    }
    return 0;
}
