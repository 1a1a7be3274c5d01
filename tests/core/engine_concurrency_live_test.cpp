// Transport and settings hammered while the real output renders (run under
// ThreadSanitizer by the test command, with the other concurrency tests).
#include "analysis.h"
#include "fixtures.h"
#include "poll_until.h"
#include "sorvane_core.h"
#include "sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Rate the monitor is recorded at, so frame counts are seconds times this: kRecordRate / 2 is half
// a second, 24000 frames.
constexpr int kRecordRate = 48000;

// Each test gets a fresh engine plus a recorder on the default sink's monitor, and is skipped when
// no private PulseAudio server is running.
class EngineLiveConcurrency : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!servers::pulseAvailable())
            GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";
        engine_ = sorvane_create();
        // Recording starts before anything plays, so the first sound the engine makes is in the
        // recording.
        ASSERT_TRUE(recorder_.start(servers::defaultSink(), kRecordRate));
    }
    void TearDown() override { sorvane_destroy(engine_); }

    void open(const std::string& path)
    {
        char err[512] = "";
        ASSERT_EQ(sorvane_open_path(engine_, path.c_str(), err, sizeof err), SORVANE_OK) << err;
    }
    // Polls like the application's timer until pred holds or timeoutMs passed.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs)
    {
        return fx::pollUntil(pred, std::chrono::milliseconds(timeoutMs), [this] { sorvane_poll(engine_); });
    }
    size_t waitForSound()
    {
        // The onset is recomputed on every poll from the whole recording mixed down from two
        // channels; it stays kNone if nothing passes 0.01 within 5000 ms.
        size_t onset = an::kNone;
        waitFor([&] {
            onset = an::firstAbove(an::mixdown(recorder_.snapshot(), 2), 0.01);
            return onset != an::kNone;
        }, 5000);
        return onset;
    }
    std::vector<float> recordedMono() { return an::mixdown(recorder_.snapshot(), 2); }

    sorvane_engine* engine_ = nullptr;
    servers::MonitorRecorder recorder_;
};

// Writes a fixture tone at half full scale (0.5 peak) and returns its path.
std::string tone(const std::string& name, double freq, double seconds)
{
    fx::Tone t;
    t.freq = freq;
    t.seconds = seconds;
    t.level = 0.5;
    return fx::tone(name, t);
}

} // namespace

TEST_F(EngineLiveConcurrency, TransportWhileTheOutputRenders)
{
    // A 20 s tone, so every seek below (up to 14999 ms, and the final 5000 ms) lands inside the
    // file.
    open(tone("live_a440_long.wav", 440.0, 20.0));
    // Fade-out stays on for the whole hammering loop and is switched off only before the final
    // check.
    sorvane_set_fade_out(engine_, 1);
    sorvane_play(engine_);
    // The hammering starts only once the output is audibly rendering, so every operation races a
    // live output thread.
    ASSERT_NE(waitForSound(), an::kNone);
    // A count of operations, not a time: a busy machine does them all, only slower.
    const auto end = Clock::now() + std::chrono::seconds(120);
    for (int i = 0; i < 3000; ++i) {
        ASSERT_LT(Clock::now(), end) << "stuck after " << i << " operations";
        // Nine operations in turn, with arguments from i: i = 10 seeks to 370 ms, i = 11 sets
        // tempo 25 + 143 = 168, i = 13 sets volume 143 % 101 = 42. Pitch stays within -12..12
        // semitones, and a loop is 1000 ms to 1000..3999 ms (i = 4 gives 1000..1028).
        switch (i % 9) {
        case 0: sorvane_play(engine_); break;
        case 1: sorvane_seek_ms(engine_, (i * 37) % 15000); break;
        case 2: sorvane_set_tempo(engine_, 25 + (i * 13) % 200); break;
        case 3: sorvane_set_pitch(engine_, (i % 25) - 12); break;
        case 4: sorvane_set_loop_ms(engine_, 1000, 1000 + (i * 7) % 3000); break;
        case 5: sorvane_pause(engine_); break;
        case 6: sorvane_clear_loop(engine_); break;
        case 7: sorvane_set_volume(engine_, (i * 11) % 101); break;
        default: sorvane_poll(engine_); break;
        }
        std::this_thread::yield(); // let the output's thread interleave
    }
    // The output is still alive and answers at once.
    sorvane_set_volume(engine_, 100);
    sorvane_set_fade_out(engine_, 0);
    sorvane_clear_loop(engine_);
    sorvane_set_tempo(engine_, 100);
    sorvane_set_pitch(engine_, 0);
    sorvane_play(engine_);
    sorvane_seek_ms(engine_, 5000);
    // Passing 5300 ms after the seek to 5000 shows the output resumed from the seek.
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 5300; }, 30000));
    // Frames recorded so far; the check waits for half a second (24000 frames) more and analyses
    // only those, which were played after the reset.
    const size_t from = recordedMono().size();
    ASSERT_TRUE(waitFor([&] { return recordedMono().size() >= from + kRecordRate / 2; }, 30000));
    const auto mono = recordedMono();
    const std::vector<float> tail(mono.end() - kRecordRate / 2, mono.end());
    // Within 5 cents of 440 Hz, which shows pitch and tempo really returned to neutral.
    EXPECT_NEAR(an::cents(an::dominantFrequency(tail, kRecordRate), 440.0), 0.0, 5.0);
}
