// Cancelling a waveform build from another thread (run under ThreadSanitizer
// by the test command, with the other concurrency tests).
#include "sorvane_core.h"

#include "fixtures.h"
#include "waveform_fixtures.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The bin count is taken from the library, so the bounds below follow any change to it.
constexpr int kBins = SORVANE_WAVEFORM_BINS;

// make_unique value-initialises the record, so every min and max starts at 0, which
// highestNonZeroBin relies on.
std::unique_ptr<sorvane_waveform> blankRecord() { return std::make_unique<sorvane_waveform>(); }

// A square wave (10 frames per half period, so every bin sees both signs).
template <class Level>
std::function<float(uint64_t)> square(Level level)
{
    // Frames 0–9 are +level, 10–19 are −level, giving a period of 20 frames.
    return [level](uint64_t k) { return ((k / 10) % 2 ? -1.0f : 1.0f) * static_cast<float>(level(k)); };
}

// Scans from the top bin down; -1 means no bin was written.
int highestNonZeroBin(const sorvane_waveform& w)
{
    for (int b = kBins - 1; b >= 0; --b)
        if (w.mins[b] != 0.0f || w.maxs[b] != 0.0f)
            return b;
    return -1;
}

class WaveformConcurrency : public ::testing::Test {
protected:
    // Clears the global progress callback even when a test fails, so no later build calls into a
    // gate that no longer exists.
    void TearDown() override { sorvane_waveform_set_progress(nullptr, nullptr); }
};

} // namespace


namespace {
// Handshake between the progress callback on the builder thread and the test thread, guarded by m.
struct CancelGate {
    std::mutex m;
    std::condition_variable cv;
    bool running = false;
    bool cancelled = false;
    int filledAtCancel = 0;
};
} // namespace

TEST_F(WaveformConcurrency, CancelFromAnotherThreadStopsWithinOneReadStep)
{
    const uint64_t total = 60ull * 44100;
    const std::string path = wfx::floatWav("cancel60.wav", 44100, total, square([](uint64_t) { return 0.5; }));
    CancelGate gate;
    sorvane_waveform_set_progress(
        [](void* user, const sorvane_waveform*, int filled) {
            auto* g = static_cast<CancelGate*>(user);
            std::unique_lock<std::mutex> lock(g->m);
            // Only the first progress call pauses the build; later calls return at once.
            if (g->running)
                return;
            g->running = true;
            g->filledAtCancel = filled;
            g->cv.notify_all();
            // The builder thread blocks here until the test thread has called cancel, so the
            // cancel lands at a known fill count.
            g->cv.wait(lock, [g] { return g->cancelled; });
        },
        &gate);

    auto w = blankRecord();
    int rc = -1;
    std::thread builder([&] { rc = sorvane_waveform_build_path(path.c_str(), w.get()); });
    {
        std::unique_lock<std::mutex> lock(gate.m);
        gate.cv.wait(lock, [&] { return gate.running; });
        // Cancel is issued before cancelled is set, so it is already in effect when the builder
        // resumes.
        sorvane_waveform_cancel();
        gate.cancelled = true;
        gate.cv.notify_all();
    }
    builder.join();
    EXPECT_EQ(rc, SORVANE_ERR);
    ASSERT_GT(gate.filledAtCancel, 0);
    ASSERT_LT(gate.filledAtCancel, kBins);
    // One more 4096-frame step spans at most four bins of ~1292 frames.
    EXPECT_LE(highestNonZeroBin(*w), gate.filledAtCancel - 1 + 4);

    // With the callback gone and a fresh record, a full build must succeed, so the earlier cancel
    // did not stay in effect.
    sorvane_waveform_set_progress(nullptr, nullptr);
    auto again = blankRecord();
    EXPECT_EQ(sorvane_waveform_build_path(path.c_str(), again.get()), SORVANE_OK);
    EXPECT_EQ(again->duration_ms, 60000);
    // The last bin must be filled, and its maximum must be exactly 1.0 even though the square's
    // level is 0.5.
    EXPECT_FLOAT_EQ(again->maxs[kBins - 1], 1.0f);
}
