// Playback on the private PulseAudio server: what comes out of the default
// null sink, recorded from its monitor.
#include "analysis.h"
#include "engine_testing.h"
#include "fixtures.h"
#include "sorvane_core.h"
#include "sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRecordRate = 48000;

// Writes a fixture tone at half full scale (0.5 peak) and returns its path; the fade-in test
// scales its levels by that peak.
std::string tone(const std::string& name, double freq, double seconds)
{
    fx::Tone t;
    t.freq = freq;
    t.seconds = seconds;
    t.level = 0.5;
    return fx::tone(name, t);
}

// Keeps every event code the callback delivers, in order; the tests that look at it expect no
// events at all.
struct EventLog {
    std::vector<int> events;
    static void on(void* user, int event, const char*) { static_cast<EventLog*>(user)->events.push_back(event); }
};

class EngineLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!servers::pulseAvailable())
            GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";
        engine_ = sorvane_create();
        // The log is a fixture member, so it lives as long as the engine that calls back into it.
        sorvane_set_event_callback(engine_, &EventLog::on, &log_);
        ASSERT_TRUE(recorder_.start(servers::defaultSink(), kRecordRate));
    }
    void TearDown() override { sorvane_destroy(engine_); }

    void open(const std::string& path)
    {
        char err[512] = "";
        ASSERT_EQ(sorvane_open_path(engine_, path.c_str(), err, sizeof err), SORVANE_OK) << err;
    }
    // Polls like the application's timer until pred holds or timeoutMs passed.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs, bool poll = true)
    {
        // Checks pred every 10 ms and polls the engine between checks unless poll is false. With
        // polling off, queued events are never delivered.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (pred())
                return true;
            if (poll)
                sorvane_poll(engine_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last check after the deadline, so a condition that came true during the final sleep
        // still counts.
        return pred();
    }
    // Frame of the recording where sound starts (the null sink may start late).
    size_t waitForSound(double threshold = 0.01)
    {
        // The default 0.01 suits a steady tone; a fading-in start passes a lower threshold.
        size_t onset = an::kNone;
        waitFor([&] {
            onset = an::firstAbove(an::mixdown(recorder_.snapshot(), 2), threshold);
            return onset != an::kNone;
        }, 5000);
        return onset;
    }
    std::vector<float> recordedMono() { return an::mixdown(recorder_.snapshot(), 2); }

    sorvane_engine* engine_ = nullptr;
    EventLog log_;
    servers::MonitorRecorder recorder_;
};

} // namespace

TEST_F(EngineLive, PitchShiftSoundsAtTheShiftedFrequency)
{
    struct Case {
        int semis, cents;
        double expected;
    } cases[] = {{2, 30, 440.0 * std::pow(2.0, 2.3 / 12.0)}, {12, 0, 880.0}};
    for (const Case& c : cases) {
        open(tone("live_a440.wav", 440.0, 8.0));
        sorvane_set_pitch(engine_, c.semis);
        sorvane_set_pitch_cents(engine_, c.cents);
        // The recorder restarts for each case, so onset and window come only from this case's
        // sound.
        recorder_.stop();
        ASSERT_TRUE(recorder_.start(servers::defaultSink(), kRecordRate));
        sorvane_play(engine_);
        const size_t onset = waitForSound();
        ASSERT_NE(onset, an::kNone);
        // One second of steady tone, clear of the start.
        const size_t from = onset + kRecordRate / 5;
        ASSERT_TRUE(waitFor([&] { return recordedMono().size() >= from + kRecordRate; }, 4000));
        const auto mono = recordedMono();
        const std::vector<float> window(mono.begin() + long(from), mono.begin() + long(from + kRecordRate));
        const double f = an::dominantFrequency(window, kRecordRate);
        EXPECT_NEAR(an::cents(f, c.expected), 0.0, 1.0) << c.semis << " st " << c.cents << " ct: " << f << " Hz";
        // Closing lets the next case open the tone again from a stopped state.
        sorvane_close(engine_);
    }
}

// "high" (Rubber Band) recorded from the sink: within a quarter of a cent.
// "standard" is printed beside it.
TEST_F(EngineLive, HighQualityPitchIsWithinAQuarterOfACent)
{
    struct Case {
        int semis, cents;
    } cases[] = {{2, 30}, {-5, 0}};
    for (const Case& c : cases) {
        // Each case is played under both qualities; only high is asserted, standard is only
        // printed.
        for (int quality : {SORVANE_STRETCH_HIGH, SORVANE_STRETCH_STANDARD}) {
            open(tone("live_high_a440.wav", 440.0, 8.0));
            sorvane_set_stretch_quality(engine_, quality);
            sorvane_set_pitch(engine_, c.semis);
            sorvane_set_pitch_cents(engine_, c.cents);
            recorder_.stop();
            ASSERT_TRUE(recorder_.start(servers::defaultSink(), kRecordRate));
            sorvane_play(engine_);
            const size_t onset = waitForSound();
            ASSERT_NE(onset, an::kNone);
            // Two seconds of steady tone, clear of the start.
            const size_t from = onset + kRecordRate / 2;
            ASSERT_TRUE(waitFor([&] { return recordedMono().size() >= from + 2 * kRecordRate; }, 6000));
            const auto mono = recordedMono();
            const std::vector<float> window(mono.begin() + long(from), mono.begin() + long(from + 2 * kRecordRate));
            // For -5 semitones, 440 * 2^(-5/12) is about 329.6 Hz.
            const double expected = 440.0 * std::pow(2.0, (c.semis + c.cents / 100.0) / 12.0);
            const double off = an::cents(an::dominantFrequency(window, kRecordRate), expected);
            std::printf("[ pitch    ] %-8s %+d st %+d ct: %+.3f cents off\n",
                        quality == SORVANE_STRETCH_HIGH ? "high" : "standard", c.semis, c.cents, off);
            if (quality == SORVANE_STRETCH_HIGH) {
                EXPECT_NEAR(off, 0.0, 0.25) << c.semis << " st " << c.cents << " ct";
            }
            sorvane_close(engine_);
        }
    }
}

// Measured against what the sink played (the recorded frames), not the wall
// clock, which a busy machine stretches.
TEST_F(EngineLive, HalfTempoAdvancesThePositionAtHalfThePlayedTime)
{
    open(tone("live_a440_long.wav", 440.0, 20.0));
    sorvane_set_tempo(engine_, 50);
    sorvane_play(engine_);
    // Waits until the position passes 100 ms, so playback is under way before the baseline is
    // taken.
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 100; }, 5000));
    const size_t f0 = recorder_.frames();
    const int64_t p0 = sorvane_position_ms(engine_);
    // Two seconds of played frames; at tempo 50 the position should move about 1000 ms in that
    // time, a ratio of 0.5 within 0.04.
    ASSERT_TRUE(waitFor([&] { return recorder_.frames() >= f0 + 2 * kRecordRate; }, 60000));
    const int64_t p1 = sorvane_position_ms(engine_);
    const double playedMs = double(recorder_.frames() - f0) * 1000.0 / kRecordRate;
    EXPECT_NEAR(double(p1 - p0) / playedMs, 0.5, 0.04) << p0 << " -> " << p1 << " in " << playedMs << " ms played";
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
}

TEST_F(EngineLive, FadeInRisesOverHalfASecond)
{
    open(tone("live_a440.wav", 440.0, 8.0));
    sorvane_set_fade_in(engine_, 1);
    sorvane_play(engine_);
    // A low threshold of 0.002 catches the quiet start of the fade rather than a point partway up
    // it.
    const size_t onset = waitForSound(0.002);
    ASSERT_NE(onset, an::kNone);
    ASSERT_TRUE(waitFor([&] { return recordedMono().size() >= onset + kRecordRate; }, 4000));
    const auto mono = recordedMono();
    // RMS of 20 ms windows against the full level of the tone (0.5 peak).
    auto level = [&](double atSeconds) {
        const size_t from = onset + size_t(atSeconds * kRecordRate);
        // The RMS of a 0.5-peak sine is 0.5 / sqrt(2), about 0.354, so 1.0 means full level. Each
        // window is 960 frames, 20 ms.
        return an::rms(mono.data() + from, kRecordRate / 50) / (0.5 / std::sqrt(2.0));
    };
    EXPECT_LT(level(0.0), 0.1);
    // A straight rise over 0.5 s: 0.125 s is a quarter of the way (0.25), 0.25 s is half, and from
    // 0.6 s on the level is full.
    EXPECT_NEAR(level(0.125), 0.25, 0.08);
    EXPECT_NEAR(level(0.25), 0.5, 0.08);
    EXPECT_NEAR(level(0.375), 0.75, 0.08);
    EXPECT_NEAR(level(0.6), 1.0, 0.05);
    EXPECT_NEAR(level(0.9), 1.0, 0.05);
}

TEST_F(EngineLive, OpeningAnotherSongStopsTheFirstAndDropsItsEnd)
{
    // A short song runs to its end; its end event stays queued (no poll).
    open(tone("live_short.wav", 550.0, 0.5));
    sorvane_play(engine_);
    // No polling here, so the short song's end event is left queued.
    ASSERT_TRUE(waitFor([&] { return sorvane_is_playing(engine_) == 0; }, 5000, false));
    open(tone("live_a440_long.wav", 440.0, 20.0));
    sorvane_play(engine_);
    ASSERT_NE(waitForSound(), an::kNone);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 300; }, 3000));
    // Polling during the waits delivered nothing, so opening the second song dropped the first
    // one's queued end event.
    EXPECT_TRUE(log_.events.empty());

    // Opening while it plays stops it: paused at 0 and silent.
    open(tone("live_e660.wav", 660.0, 4.0));
    EXPECT_EQ(sorvane_is_playing(engine_), 0);
    EXPECT_EQ(sorvane_position_ms(engine_), 0);
    // Past the monitor's own delay, then 0.3 s of what the sink played.
    const size_t openedAt = recorder_.frames();
    ASSERT_TRUE(waitFor([&] { return recorder_.frames() >= openedAt + kRecordRate / 5; }, 30000, false));
    const size_t quietFrom = recordedMono().size();
    ASSERT_TRUE(waitFor([&] { return recorder_.frames() >= quietFrom + kRecordRate * 3 / 10; }, 30000, false));
    const auto quiet = recordedMono();
    ASSERT_GT(quiet.size(), quietFrom);
    EXPECT_LT(an::rms(quiet.data() + quietFrom, quiet.size() - quietFrom), 0.001);

    sorvane_play(engine_);
    // After another second of play, the last half second must be the new song's 660 Hz.
    ASSERT_TRUE(waitFor([&] { return recordedMono().size() >= quiet.size() + kRecordRate; }, 5000));
    const auto after = recordedMono();
    const std::vector<float> tail(after.end() - kRecordRate / 2, after.end());
    EXPECT_NEAR(an::cents(an::dominantFrequency(tail, kRecordRate), 660.0), 0.0, 5.0);
    // Still no events, even after the new song has played for a second.
    EXPECT_TRUE(log_.events.empty());
}
