// The render path driven period by period without a device, numbers checked.
#include "engine.h"
#include "engine_fixtures.h"
#include "engine_testing.h"
#include "analysis.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kPeriod = 512;

int64_t framesToMs(uint64_t frames) { return int64_t(frames * 1000 / kRate); }

const std::string& tone10s()
{
    static const std::string p = engfx::sineWav("render_tone10.wav", 440.0, 10.0);
    return p;
}

const std::string& tone70s()
{
    static const std::string p = engfx::sineWav("render_tone70.wav", 440.0, 70.0);
    return p;
}

// Constant 0.5 on both channels: each output sample over 0.5 is the gain applied.
const std::string& dc3s()
{
    static const std::string p = engfx::dcWav("render_dc3.wav", 0.5f, 3.0);
    return p;
}

double meanAbs(const std::vector<float>& v)
{
    double s = 0;
    for (float x : v)
        s += std::fabs(x);
    return v.empty() ? 0 : s / double(v.size());
}

bool allZero(const std::vector<float>& v)
{
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

} // namespace

TEST(EngineRender, PositionStaysZeroUntilOutputWasDelivered)
{
    engfx::Offline o(tone10s());
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    EXPECT_EQ(sorvane_position_ms(o.e()), 0);
    o.period(kPeriod);
    // What this period delivered is not yet heard.
    EXPECT_EQ(sorvane_position_ms(o.e()), 0);
    for (int k = 2; k <= 40; ++k) {
        o.period(kPeriod);
        EXPECT_EQ(sorvane_position_ms(o.e()), framesToMs(uint64_t(k - 1) * kPeriod)) << "period " << k;
    }
}

TEST(EngineRender, SeekReportsTargetAtOnceAndGrowsFromThere)
{
    engfx::Offline o(tone70s());
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    o.period();
    sorvane_seek_ms(o.e(), 60000);
    EXPECT_EQ(sorvane_position_ms(o.e()), 60000);
    EXPECT_EQ(sorvane_is_playing(o.e()), 1);
    const uint64_t base = uint64_t(60000) * kRate / 1000;
    for (int k = 1; k <= 20; ++k) {
        o.period(kPeriod);
        EXPECT_EQ(sorvane_position_ms(o.e()), framesToMs(base + uint64_t(k - 1) * kPeriod)) << "period " << k;
    }
}

TEST(EngineRender, TempoChangeKeepsPositionAndHalvesItsRate)
{
    engfx::Offline o(tone10s());
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    for (int k = 0; k < 100; ++k)
        o.period(kPeriod);
    const int64_t before = sorvane_position_ms(o.e());
    sorvane_set_tempo(o.e(), 50);
    EXPECT_EQ(sorvane_position_ms(o.e()), before);
    o.period(kPeriod);
    // The first period after the change delivers the output counted from the new base.
    const int64_t start = sorvane_position_ms(o.e());
    EXPECT_LE(std::llabs(start - before), framesToMs(kPeriod) + 1);
    const int periods = 172; // about 2 s of output
    for (int k = 0; k < periods; ++k)
        o.period(kPeriod);
    const double advanced = double(sorvane_position_ms(o.e()) - start);
    const double outputMs = periods * kPeriod * 1000.0 / kRate;
    EXPECT_NEAR(advanced, outputMs / 2, 2.0);
}

// A tempo change is heard from the next period on, not after what the
// processor had already stretched at the old tempo (up to a whole sequence,
// some 70 ms): against the same rendering without the change, the output
// differs within two periods, and a burst a quarter of a second of song ahead
// comes when the new tempo says.
TEST(EngineRender, TempoChangeIsHeardFromTheNextPeriod)
{
    const double burstAt = 1.25, burstLength = 0.05;
    // A rising tone (so that any change of tempo changes the samples), and the burst on top.
    static const std::string song = engfx::wav("render_tempo_glide.wav", kRate, uint64_t(3.0 * kRate), [&](uint64_t f, int) {
        const double t = double(f) / kRate;
        const double glide = 0.2 * std::sin(2 * M_PI * (300.0 * t + 100.0 * t * t));
        const double burst = t >= burstAt && t < burstAt + burstLength ? 0.7 * std::sin(2 * M_PI * 1000.0 * (t - burstAt)) : 0.0;
        return float(glide + burst);
    });
    constexpr int kBefore = 86; // about 1 s: the burst is a quarter second of song ahead
    constexpr int kAfter = 80;
    auto render = [&](int tempo, double* heard) {
        engfx::Offline o(song);
        EXPECT_TRUE(o.ok());
        sorvane_play(o.e());
        for (int k = 0; k < kBefore; ++k)
            o.period(kPeriod);
        *heard = double(sorvane_position_ms(o.e())) / 1000.0;
        if (tempo != 100)
            sorvane_set_tempo(o.e(), tempo);
        std::vector<float> after;
        for (int k = 0; k < kAfter; ++k) {
            const auto p = o.period(kPeriod);
            after.insert(after.end(), p.begin(), p.end());
        }
        return an::mixdown(after, 2);
    };
    double heard = 0;
    const std::vector<float> unchanged = render(100, &heard);
    ASSERT_LT(heard, burstAt - 0.2);
    for (int tempo : {50, 200}) {
        SCOPED_TRACE(tempo);
        const std::vector<float> changed = render(tempo, &heard);
        ASSERT_EQ(changed.size(), unchanged.size());
        size_t first = 0;
        while (first < changed.size() && std::fabs(changed[first] - unchanged[first]) < 2e-3f)
            ++first;
        EXPECT_LT(first, 2 * kPeriod) << "the old tempo went on for " << first * 1000 / kRate << " ms";
        // Joined without a step: no sample moves further than the glide itself can.
        float step = 0;
        for (size_t i = 1; i < 4 * kPeriod; ++i)
            step = std::max(step, std::fabs(changed[i] - changed[i - 1]));
        EXPECT_LT(step, 0.03f);
        if (tempo > 100) {
            // Slowed down, the stretcher may repeat a sequence that holds the
            // burst's start up to a sequence early; sped up it comes on time.
            const size_t onset = an::firstAbove(changed, 0.45);
            ASSERT_NE(onset, an::kNone);
            EXPECT_NEAR(double(onset) / kRate, (burstAt - heard) * 100.0 / tempo, 0.02);
        }
    }
}

TEST(EngineRender, LoopWrapsOncePerPassBackToItsStart)
{
    engfx::Offline o(tone10s());
    ASSERT_TRUE(o.ok());
    sorvane_set_loop_ms(o.e(), 1000, 3000);
    sorvane_play(o.e());
    int wraps = 0;
    int64_t last = sorvane_position_ms(o.e());
    const int periods = int(9.0 * kRate / kPeriod); // 9 s of output
    for (int k = 0; k < periods; ++k) {
        o.period(kPeriod);
        const auto events = o.poll();
        const int64_t pos = sorvane_position_ms(o.e());
        const int wrapped = int(std::count(events.begin(), events.end(), SORVANE_EVENT_LOOP_WRAPPED));
        EXPECT_LE(wrapped, 1);
        if (wrapped) {
            ++wraps;
            EXPECT_EQ(pos, 1000) << "period " << k;
        } else {
            EXPECT_GE(pos, last) << "position went back without a wrap, period " << k;
        }
        EXPECT_LT(pos, 3000);
        last = pos;
    }
    // 3 s to the first wrap, then one per 2 s pass (a little less: the processor's
    // latency before the loop end is dropped at each wrap).
    EXPECT_GE(wraps, 3);
    EXPECT_LE(wraps, 4);
    EXPECT_EQ(sorvane_is_playing(o.e()), 1);
}

// A loop set behind the playing place jumps to its start at once: what the
// processor still holds of the place left behind (up to a whole stretch
// sequence) is not played first.
TEST(EngineRender, LoopSetBehindThePlaceIsHeardAtOnce)
{
    // 440 Hz for the first 2 s, 880 Hz after.
    static const std::string path = engfx::wav("render_two_tones.wav", kRate, uint64_t(kRate) * 6, [](uint64_t f, int) {
        const double hz = f < uint64_t(kRate) * 2 ? 440.0 : 880.0;
        return float(0.5 * std::sin(2.0 * M_PI * hz * double(f) / kRate));
    });
    engfx::Offline o(path);
    ASSERT_TRUE(o.ok());
    sorvane_seek_ms(o.e(), 4000);
    sorvane_play(o.e());
    for (int k = 0; k < 40; ++k)
        o.period(256);
    sorvane_set_loop_ms(o.e(), 200, 600);
    // Frames until a 256-frame window plays the loop's 440 Hz.
    int frames = -1;
    for (int k = 0; k < 40 && frames < 0; ++k) {
        const std::vector<float> out = o.period(256);
        const std::vector<float> left = an::channel(out, 2, 0);
        if (an::amplitudeAt(left, kRate, 440.0) > 0.2 && an::amplitudeAt(left, kRate, 880.0) < 0.1)
            frames = (k + 1) * 256;
    }
    ASSERT_GE(frames, 0) << "the loop was never heard";
    // The processor's own start-up is allowed; its queued output of the old place is not.
    EXPECT_LT(frames, kRate * 40 / 1000) << frames << " frames";
    // The jump waits for a ring of the loop start, not the one block that fit
    // beside the place left behind: once heard, the loop plays on without a hole.
    for (int k = 0; k < 40; ++k)
        EXPECT_FALSE(allZero(o.period(256))) << "silent period " << k << " after the loop was heard";
    EXPECT_EQ(sorvane_testing::shortfalls(o.e()), 0u);
}

// A musician moving the marks while the song plays: every second a new 0.5 s
// loop around the place playing, its end ahead of it or just behind, with a
// slow reader: one block (four periods' worth) a period, and every tenth
// read costs it eight periods, as a busy disk does. The stream that continues
// under the new loop is prepared while the old one plays on, so no period
// runs dry and none is silent.
TEST(EngineRender, LoopMovedWhilePlayingNeverRunsDry)
{
    engfx::Offline o(tone70s());
    ASSERT_TRUE(o.ok());
    sorvane_seek_ms(o.e(), 20000);
    sorvane_play(o.e());
    o.period(256);
    sorvane_testing::setReaderPacing(o.e(), true, 10, 8);
    const int periodsPerSecond = kRate / 256;
    int silent = 0, wraps = 0;
    for (int k = 0; k < 20 * periodsPerSecond; ++k) {
        if (k % periodsPerSecond == periodsPerSecond / 2) {
            const int64_t at = sorvane_position_ms(o.e()) - (k * 37) % 400;
            sorvane_set_loop_ms(o.e(), at, at + 500);
        }
        sorvane_testing::grantReads(o.e(), 1);
        silent += allZero(o.period(256));
        for (int ev : o.poll())
            wraps += ev == SORVANE_EVENT_LOOP_WRAPPED;
    }
    EXPECT_GT(wraps, 20);
    EXPECT_EQ(sorvane_testing::shortfalls(o.e()), 0u);
    EXPECT_EQ(silent, 0);
}

TEST(EngineRender, PlayWithLoopStartsInsideOrFromZero)
{
    struct Case {
        int64_t from;
        int64_t expected;
    } cases[] = {{0, 0}, {30000, 10000}, {15000, 15000}, {9999, 10000}, {20000, 10000}};
    for (const Case& c : cases) {
        engfx::Offline o(tone70s());
        ASSERT_TRUE(o.ok());
        sorvane_set_loop_ms(o.e(), 10000, 20000);
        sorvane_seek_ms(o.e(), c.from);
        sorvane_play(o.e());
        EXPECT_EQ(sorvane_position_ms(o.e()), c.expected) << "from " << c.from;
        o.period();
        o.period();
        EXPECT_NEAR(double(sorvane_position_ms(o.e())), double(c.expected), 15.0) << "from " << c.from;
    }
}

TEST(EngineRender, SongEndWithoutFadeReportsOnceAndStaysSilent)
{
    engfx::Offline o(engfx::sineWav("render_end1s.wav", 440.0, 1.0));
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    int ended = 0;
    int k = 0;
    for (; k < 400 && ended == 0; ++k) {
        o.period(kPeriod);
        for (int ev : o.poll())
            ended += ev == SORVANE_EVENT_ENDED;
    }
    ASSERT_EQ(ended, 1);
    // All of the song came out, not more: 1 s at tempo 100 is about 86 periods.
    EXPECT_NEAR(k, 1.0 * kRate / kPeriod, 3.0);
    EXPECT_EQ(sorvane_is_playing(o.e()), 0);
    // At the end, less the part of the last period that is still to be heard.
    const int64_t end = sorvane_position_ms(o.e());
    EXPECT_GE(end, 1000 - framesToMs(kPeriod));
    EXPECT_LE(end, 1000);
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(allZero(o.period(kPeriod)));
        EXPECT_TRUE(o.poll().empty());
    }
    EXPECT_EQ(sorvane_position_ms(o.e()), 1000);
}

TEST(EngineRender, SongEndWithFadeRampsOutThenRewinds)
{
    engfx::Offline o(dc3s());
    ASSERT_TRUE(o.ok());
    sorvane_set_fade_out(o.e(), 1);
    sorvane_play(o.e());
    int fadeStartPeriod = -1;
    int64_t fadeStartPos = -1;
    int ended = 0;
    int k = 0;
    double lastGain = 1.0;
    for (; k < 600 && ended == 0; ++k) {
        const auto out = o.period(kPeriod);
        if (fadeStartPeriod < 0 && sorvane_is_fading_out(o.e())) {
            fadeStartPeriod = k;
            fadeStartPos = sorvane_position_ms(o.e());
        }
        if (fadeStartPeriod >= 0 && k > fadeStartPeriod) {
            const double g = std::fabs(out[0]) / 0.5;
            EXPECT_LE(g, lastGain + 1e-4) << "period " << k;
            lastGain = g;
        }
        for (int ev : o.poll())
            ended += ev == SORVANE_EVENT_ENDED;
    }
    ASSERT_GE(fadeStartPeriod, 0);
    EXPECT_GE(fadeStartPos, 2500);
    EXPECT_LE(fadeStartPos, 2500 + 15);
    // A full ramp of 0.5 s of output: about 43 periods from the trigger to the event.
    EXPECT_NEAR(k - fadeStartPeriod, 0.5 * kRate / kPeriod, 2.0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(sorvane_position_ms(o.e()), 0);
    EXPECT_EQ(sorvane_is_playing(o.e()), 0);
    EXPECT_EQ(sorvane_is_fading_out(o.e()), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(o.poll().empty());
}

TEST(EngineRender, SongEndWithFadeIsReportedOnceHoweverOftenTheOutputAsks)
{
    // Periods much shorter than the poll interval, as on a professional
    // output: many are rendered after the ramp reaches silence and before the
    // poll that acts on it.
    struct Case {
        int tempo;
        uint32_t period;
        int periodsPerPoll;
    } cases[] = {{100, 64, 80}, {150, 64, 80}, {225, 64, 80}, {225, 512, 10}, {100, 256, 20}};
    for (const Case& c : cases) {
        engfx::Offline o(engfx::dcWav("render_end_once.wav", 0.5f, 1.5));
        ASSERT_TRUE(o.ok());
        sorvane_set_fade_out(o.e(), 1);
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_play(o.e());
        int ended = 0;
        // Output for the whole song and as long again.
        const int periods = int(2 * 1.5 * kRate * 100 / c.tempo / c.period);
        for (int k = 1; k <= periods; ++k) {
            o.period(c.period);
            if (k % c.periodsPerPoll == 0)
                for (int ev : o.poll())
                    ended += ev == SORVANE_EVENT_ENDED;
        }
        for (int ev : o.poll())
            ended += ev == SORVANE_EVENT_ENDED;
        EXPECT_EQ(ended, 1) << "tempo " << c.tempo << " period " << c.period;
        EXPECT_EQ(sorvane_is_playing(o.e()), 0);
        EXPECT_EQ(sorvane_position_ms(o.e()), 0);
    }
}

TEST(EngineRender, PauseFadeThatReachesTheEndOfTheDataReportsNoEnd)
{
    engfx::Offline o(engfx::dcWav("render_pause_at_end.wav", 0.5f, 1.0));
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    // 0.8 s in, then a half-second pause fade that runs past the data's end.
    for (int k = 0; k < int(0.8 * kRate / kPeriod); ++k)
        o.period(kPeriod);
    sorvane_set_fade_out(o.e(), 1);
    sorvane_pause(o.e());
    ASSERT_EQ(sorvane_is_fading_out(o.e()), 1);
    std::vector<int> events;
    for (int k = 0; k < 120; ++k) {
        o.period(kPeriod);
        if (k % 8 == 7)
            for (int ev : o.poll())
                events.push_back(ev);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), SORVANE_EVENT_ENDED), 0);
    EXPECT_EQ(sorvane_is_playing(o.e()), 0);
    // Paused where the data ended, not rewound.
    EXPECT_EQ(sorvane_position_ms(o.e()), 1000);
}

TEST(EngineRender, FadeRampIsLinearOverHalfASecond)
{
    engfx::Offline o(dc3s());
    ASSERT_TRUE(o.ok());
    sorvane_set_fade_in(o.e(), 1);
    sorvane_play(o.e());
    // Frame f of the ramp carries gain (f + 1) / (0.5 * rate), up to 1.
    std::vector<float> all;
    for (int k = 0; k < 50; ++k) {
        const auto out = o.period(kPeriod);
        all.insert(all.end(), out.begin(), out.end());
    }
    const size_t rampFrames = size_t(0.5 * kRate);
    for (size_t f : {size_t(0), size_t(1000), size_t(11025), size_t(rampFrames - 2)})
        EXPECT_NEAR(all[f * 2] / 0.5, double(f + 1) / rampFrames, 1e-3) << "frame " << f;
    for (size_t f = rampFrames + 1; f < all.size() / 2; f += 97)
        EXPECT_NEAR(all[f * 2], 0.5, 1e-3) << "frame " << f;
}

TEST(EngineRender, PauseDuringFadeOutWaitsAndStopTurnsItIntoRewind)
{
    engfx::Offline o(dc3s());
    ASSERT_TRUE(o.ok());
    sorvane_set_fade_out(o.e(), 1);
    sorvane_play(o.e());
    for (int k = 0; k < 40; ++k)
        o.period(kPeriod);
    sorvane_pause(o.e());
    EXPECT_EQ(sorvane_is_fading_out(o.e()), 1);
    EXPECT_EQ(sorvane_is_playing(o.e()), 1);
    for (int k = 0; k < 10; ++k)
        o.period(kPeriod);
    sorvane_pause(o.e()); // nothing: the running fade completes with its own action
    sorvane_stop(o.e());  // the pending pause becomes a stop
    for (int k = 0; k < 60; ++k) {
        o.period(kPeriod);
        o.poll();
    }
    EXPECT_EQ(sorvane_is_playing(o.e()), 0);
    EXPECT_EQ(sorvane_position_ms(o.e()), 0);

    // A pause alone keeps the position where the ramp ended.
    sorvane_play(o.e());
    for (int k = 0; k < 40; ++k)
        o.period(kPeriod);
    sorvane_pause(o.e());
    for (int k = 0; k < 60; ++k) {
        o.period(kPeriod);
        o.poll();
    }
    EXPECT_EQ(sorvane_is_playing(o.e()), 0);
    EXPECT_NEAR(double(sorvane_position_ms(o.e())), (40 + 43) * kPeriod * 1000.0 / kRate, 30.0);
}

TEST(EngineRender, PlayDuringFadeOutResumesFromCurrentGain)
{
    for (bool fadeIn : {true, false}) {
        engfx::Offline o(dc3s());
        ASSERT_TRUE(o.ok());
        sorvane_set_fade_out(o.e(), 1);
        sorvane_play(o.e());
        for (int k = 0; k < 20; ++k)
            o.period(kPeriod);
        sorvane_pause(o.e());
        // 0.6 of the ramp: gain about 0.4.
        const int periods = int(0.6 * 0.5 * kRate / kPeriod);
        std::vector<float> out;
        for (int k = 0; k < periods; ++k)
            out = o.period(kPeriod);
        const double g = out[(kPeriod - 1) * 2] / 0.5;
        ASSERT_NEAR(g, 0.4, 0.03);
        sorvane_set_fade_in(o.e(), fadeIn ? 1 : 0);
        sorvane_play(o.e());
        EXPECT_EQ(sorvane_is_fading_out(o.e()), 0);
        out = o.period(kPeriod);
        if (fadeIn) {
            EXPECT_NEAR(out[0] / 0.5, g, 0.001);
            EXPECT_GT(out[(kPeriod - 1) * 2], out[0]);
        } else {
            EXPECT_NEAR(out[0], 0.5, 1e-3);
        }
        for (int k = 0; k < 60; ++k)
            o.poll(), out = o.period(kPeriod);
        EXPECT_NEAR(out[0], 0.5, 1e-3);
        EXPECT_EQ(sorvane_is_playing(o.e()), 1);
    }
}

TEST(EngineRender, PlayBeforeAFinishedFadeIsPolledKeepsPlaying)
{
    engfx::Offline o(dc3s());
    ASSERT_TRUE(o.ok());
    sorvane_set_fade_out(o.e(), 1);
    sorvane_play(o.e());
    for (int k = 0; k < 10; ++k)
        o.period(kPeriod);
    sorvane_pause(o.e());
    for (int k = 0; k < 50; ++k)
        o.period(kPeriod); // the ramp reaches silence; its completion waits for the poll
    ASSERT_EQ(sorvane_is_playing(o.e()), 0);
    sorvane_play(o.e());
    EXPECT_TRUE(o.poll().empty());
    EXPECT_EQ(sorvane_is_playing(o.e()), 1);
    std::vector<float> out;
    for (int k = 0; k < 5; ++k)
        out = o.period(kPeriod);
    EXPECT_NEAR(out[0], 0.5, 1e-3);
}

TEST(EngineRender, VolumeScalesEverySampleLinearly)
{
    engfx::Offline full(tone10s());
    engfx::Offline half(tone10s());
    engfx::Offline mute(tone10s());
    ASSERT_TRUE(full.ok() && half.ok() && mute.ok());
    sorvane_set_volume(half.e(), 50);
    sorvane_set_volume(mute.e(), 0);
    for (auto* o : {&full, &half, &mute})
        sorvane_play(o->e());
    for (int k = 0; k < 30; ++k) {
        const auto a = full.period(kPeriod);
        const auto b = half.period(kPeriod);
        const auto c = mute.period(kPeriod);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(b[i], a[i] * 0.5f) << "period " << k << " sample " << i;
            ASSERT_EQ(c[i], 0.0f);
        }
        if (k > 5) {
            EXPECT_GT(meanAbs(a), 0.2);
        }
    }
}

TEST(EngineRender, LoopEndBeyondTheDataNeverWraps)
{
    // The header promises 3 s, the data holds 1 s.
    const std::string path = engfx::wav("render_short_data.wav", kRate, kRate,
                                        [](uint64_t i, int) { return float(0.5 * std::sin(i * 0.06)); },
                                        uint64_t(3) * kRate);
    engfx::Offline o(path);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(sorvane_duration_ms(o.e()), 3000);
    sorvane_set_loop_ms(o.e(), 500, 2500);
    sorvane_play(o.e());
    for (int k = 0; k < 300; ++k) {
        const auto out = o.period(kPeriod);
        if (k > 100) {
            EXPECT_TRUE(allZero(out)) << "period " << k;
        }
        EXPECT_TRUE(o.poll().empty()) << "period " << k;
    }
    EXPECT_EQ(sorvane_is_playing(o.e()), 1);
    EXPECT_LE(sorvane_position_ms(o.e()), 1000);
}

TEST(EngineRender, UndeclaredLengthDoesNotFadeAtOnce)
{
    const std::string path =
        engfx::undeclaredFlac("render_undeclared.flac", engfx::dcWav("render_undeclared_src.wav", 0.5f, 1.5));
    engfx::Offline o(path);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(sorvane_duration_ms(o.e()), 0);
    sorvane_set_fade_out(o.e(), 1);
    sorvane_play(o.e());
    for (int k = 0; k < 40; ++k) {
        const auto out = o.period(kPeriod);
        EXPECT_EQ(sorvane_is_fading_out(o.e()), 0) << "period " << k;
        if (k > 4) {
            EXPECT_NEAR(out[0], 0.5, 1e-3);
        }
    }
    // The end of the data still ends the song, with its fade.
    int ended = 0;
    bool faded = false;
    for (int k = 0; k < 300 && !ended; ++k) {
        o.period(kPeriod);
        faded = faded || sorvane_is_fading_out(o.e());
        for (int ev : o.poll())
            ended += ev == SORVANE_EVENT_ENDED;
    }
    EXPECT_TRUE(faded);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(sorvane_position_ms(o.e()), 0);
}

TEST(EngineRender, PitchShiftMovesTheFrequency)
{
    struct Case {
        int semis, cents;
    } cases[] = {{2, 30}, {12, 0}, {-5, -20}};
    for (const Case& c : cases) {
        engfx::Offline o(tone10s());
        ASSERT_TRUE(o.ok());
        sorvane_set_pitch(o.e(), c.semis);
        sorvane_set_pitch_cents(o.e(), c.cents);
        sorvane_play(o.e());
        for (int k = 0; k < 20; ++k)
            o.period(kPeriod);
        // Zero crossings of the left channel over 1 s.
        std::vector<float> left;
        for (int k = 0; k < int(kRate / kPeriod); ++k) {
            const auto out = o.period(kPeriod);
            for (uint32_t f = 0; f < kPeriod; ++f)
                left.push_back(out[f * 2]);
        }
        int first = -1, last = -1, crossings = 0;
        for (size_t i = 1; i < left.size(); ++i) {
            if (left[i - 1] < 0 && left[i] >= 0) {
                if (first < 0)
                    first = int(i);
                last = int(i);
                ++crossings;
            }
        }
        const double freq = (crossings - 1) * double(kRate) / (last - first);
        const double expected = 440.0 * std::pow(2.0, (c.semis + c.cents / 100.0) / 12.0);
        EXPECT_NEAR(1200.0 * std::log2(freq / expected), 0.0, 3.0) << c.semis << " st " << c.cents << " ct";
    }
}

// A pitch change while playing: the processor built for it takes over at the
// next period, fed what the old one still held unheard, so the new pitch is
// heard at once, with no silent period and no dry one, and the song goes on
// from where it was.
TEST(EngineRender, PitchChangeIsHeardFromTheNextPeriodWithoutAGap)
{
    struct Case {
        int tempo, semis;
    } cases[] = {{100, 12}, {100, -7}, {50, 5}, {200, -12}};
    auto crossingsHz = [](const std::vector<float>& out, uint32_t from) {
        int first = -1, last = -1, n = 0;
        for (size_t i = from + 1; i < out.size() / 2; ++i) {
            if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) {
                first = first < 0 ? int(i) : first;
                last = int(i);
                ++n;
            }
        }
        return n > 1 ? (n - 1) * double(kRate) / (last - first) : 0.0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", " << c.semis << " semitones");
        engfx::Offline o(tone10s());
        ASSERT_TRUE(o.ok());
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_play(o.e());
        for (int k = 0; k < 60; ++k)
            o.period(1024);
        const int64_t before = sorvane_position_ms(o.e());
        sorvane_set_pitch(o.e(), c.semis);
        // After the 128-frame overlap, this very period is at the new pitch.
        const std::vector<float> next = o.period(1024);
        EXPECT_NEAR(1200.0 * std::log2(crossingsHz(next, 256) / (440.0 * std::pow(2.0, c.semis / 12.0))), 0.0, 15.0);
        EXPECT_FALSE(allZero(next));
        for (int k = 0; k < 40; ++k)
            EXPECT_FALSE(allZero(o.period(1024))) << "period " << k;
        EXPECT_EQ(sorvane_testing::shortfalls(o.e()), 0u);
        // 41 periods on, the song has moved on by their worth at this tempo.
        const double expected = before + 41 * 1024 * 1000.0 / kRate * c.tempo / 100.0;
        EXPECT_NEAR(double(sorvane_position_ms(o.e())), expected, 30.0);
    }
}

TEST(EngineRender, NoFileMeansSilentPeriodsAndNoEvents)
{
    sorvane_engine* e = sorvane_testing::createOffline();
    std::vector<float> out(kPeriod * 2, 1.0f);
    sorvane_testing::render(e, out.data(), kPeriod);
    EXPECT_TRUE(allZero(out));
    sorvane_play(e);
    EXPECT_EQ(sorvane_is_playing(e), 0);
    sorvane_destroy(e);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include "render_allocation_hook.h"

#include <atomic>

namespace {
std::atomic<long> g_renderAllocations{0};
}

// Not inlined: a place for a debugger's breakpoint when the count is not 0.
__attribute__((noinline)) void onRenderAllocation() { g_renderAllocations.fetch_add(1, std::memory_order_relaxed); }

TEST(EngineRender, SteadyStateRendersWithoutAllocating)
{
    struct Case {
        int tempo, semis, cents;
        bool loop;
        int quality = SORVANE_STRETCH_STANDARD;
    } cases[] = {{75, 2, 0, false},
                 {25, -12, -50, false},
                 {225, 12, 50, false},
                 {100, 0, 0, false},
                 {100, 3, 0, true},
                 {225, -7, 20, true},
                 {75, 2, 0, false, SORVANE_STRETCH_HIGH},
                 {25, -12, -50, false, SORVANE_STRETCH_HIGH},
                 {225, 12, 50, false, SORVANE_STRETCH_HIGH},
                 {225, -7, 20, true, SORVANE_STRETCH_HIGH}};
    for (const Case& c : cases) {
        engfx::Offline o(tone70s());
        ASSERT_TRUE(o.ok());
        sorvane_set_stretch_quality(o.e(), c.quality);
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_set_pitch(o.e(), c.semis);
        sorvane_set_pitch_cents(o.e(), c.cents);
        // A 0.3 s loop wraps every few periods.
        if (c.loop)
            sorvane_set_loop_ms(o.e(), 20000, 20300);
        sorvane_seek_ms(o.e(), 20000);
        sorvane_play(o.e());
        std::vector<float> out(4096 * 2);
        int wraps = 0;
        g_renderAllocations = 0;
        for (int k = 0; k < 200; ++k) {
            const uint32_t frames = (k % 3 == 0) ? 4096 : (k % 3 == 1 ? 256 : 1000);
            sorvane_testing::render(o.e(), out.data(), frames);
            // Changes on the application thread may allocate there, not here.
            if (k == 100)
                sorvane_set_tempo(o.e(), 250 - c.tempo);
            if (k == 150)
                sorvane_set_pitch(o.e(), -c.semis);
            // A change of quality is handed over as a new pitch is.
            if (k == 175)
                sorvane_set_stretch_quality(o.e(), 1 - c.quality);
            if (k % 40 == 20)
                sorvane_seek_ms(o.e(), 20000 + 50 * k);
            for (int ev : o.poll())
                wraps += ev == SORVANE_EVENT_LOOP_WRAPPED;
        }
        EXPECT_EQ(g_renderAllocations.load(), 0)
            << "tempo " << c.tempo << " pitch " << c.semis << " quality " << c.quality;
        if (c.loop) {
            EXPECT_GT(wraps, 5);
        }
    }
}

// The last second of a song through to its end: nothing allocated inside the
// render path (the processor's own flush would take a buffer from the heap),
// and the tail is as long as the input stands for, no more, no less.
TEST(EngineRender, SongEndRendersWithoutAllocatingAndKeepsItsLength)
{
    struct Case {
        int tempo, semis;
        int quality = SORVANE_STRETCH_STANDARD;
    } cases[] = {{100, 0}, {75, 2}, {225, -12}, {25, 12}, {100, 0, SORVANE_STRETCH_HIGH}, {75, 2, SORVANE_STRETCH_HIGH},
                 {225, -12, SORVANE_STRETCH_HIGH}, {25, 12, SORVANE_STRETCH_HIGH}};
    for (const Case& c : cases) {
        engfx::Offline o(tone10s());
        ASSERT_TRUE(o.ok());
        sorvane_set_stretch_quality(o.e(), c.quality);
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_set_pitch(o.e(), c.semis);
        sorvane_seek_ms(o.e(), 9000);
        sorvane_play(o.e());
        std::vector<float> out(512 * 2);
        uint64_t rendered = 0, firstSound = UINT64_MAX, lastSound = 0;
        bool ended = false;
        g_renderAllocations = 0;
        for (int k = 0; k < 2000 && !ended; ++k) {
            sorvane_testing::render(o.e(), out.data(), 512);
            for (uint32_t i = 0; i < 512; ++i) {
                if (std::fabs(out[2 * i]) > 0.01f) {
                    firstSound = std::min(firstSound, rendered + i);
                    lastSound = rendered + i + 1;
                }
            }
            rendered += 512;
            for (int ev : o.poll())
                ended = ended || ev == SORVANE_EVENT_ENDED;
        }
        EXPECT_TRUE(ended) << "tempo " << c.tempo << " quality " << c.quality;
        EXPECT_EQ(g_renderAllocations.load(), 0)
            << "tempo " << c.tempo << " pitch " << c.semis << " quality " << c.quality;
        // One second of input at this tempo, within 30 ms (of input for
        // "high", whose windows taper the very end a little). "High" fills
        // its processor after the seek over a few periods: counted from the
        // first sound, which comes within 60 ms.
        const double expected = double(kRate) * 100.0 / c.tempo;
        const double within = kRate * 0.03 * (c.quality == SORVANE_STRETCH_HIGH ? 100.0 / c.tempo : 1.0);
        EXPECT_LT(double(firstSound), kRate * 0.06) << "tempo " << c.tempo << " quality " << c.quality;
        EXPECT_NEAR(double(lastSound - firstSound), expected, within)
            << "tempo " << c.tempo << " pitch " << c.semis << " quality " << c.quality;
    }
}
#endif
