// The two stretch qualities through the render path, period by period without
// a device: attacks at slow tempos, and a change of quality while a loop plays.
#include "analysis.h"
#include "engine_fixtures.h"
#include "engine_testing.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kBurstEvery = 0.2;  // s
constexpr double kBurstLength = 0.005;
constexpr double kFirstBurst = 0.1;
constexpr int kBursts = 57;
constexpr float kBurstLevel = 0.5f;

// Short noise bursts on silence: a stretch that repeats a stretch of input
// plays a burst twice.
const std::string& burstTrain()
{
    static const std::string p = engfx::wav(
        "stretch_bursts.wav", kRate, uint64_t((kFirstBurst + kBurstEvery * kBursts) * kRate),
        [](uint64_t f, int) {
            const double t = double(f) / kRate - kFirstBurst;
            if (t < 0)
                return 0.0f;
            const double inBurst = std::fmod(t, kBurstEvery);
            if (inBurst >= kBurstLength)
                return 0.0f;
            uint32_t x = uint32_t(f) * 2654435761u;
            x ^= x >> 13;
            x *= 0x5bd1e995u;
            x ^= x >> 15;
            return kBurstLevel * (float(x & 0xffff) / 32768.0f - 1.0f);
        });
    return p;
}

const std::string& tone20s()
{
    static const std::string p = engfx::sineWav("stretch_tone330.wav", 330.0, 20.0);
    return p;
}

const char* name(int quality) { return quality == SORVANE_STRETCH_HIGH ? "high" : "standard"; }

struct Attacks {
    int doubled = 0;
    int missed = 0;
    double smearMs = 0; // mean time a burst stays within 20 dB of its peak, past its own 5 ms
};

// Each burst's slot of the output (its 200 ms of input stretched): attacks
// are rises above -12 dB of the burst level after a fall below -30 dB.
Attacks countAttacks(const std::vector<float>& left, int tempo)
{
    const size_t win = kRate / 1000; // 1 ms envelope
    std::vector<float> env(left.size() / win);
    for (size_t w = 0; w < env.size(); ++w)
        for (size_t i = 0; i < win; ++i)
            env[w] = std::max(env[w], std::fabs(left[w * win + i]));
    const float high = kBurstLevel * std::pow(10.0f, -12.0f / 20.0f);
    const float low = kBurstLevel * std::pow(10.0f, -30.0f / 20.0f);
    const double stretch = 100.0 / tempo;
    Attacks a;
    double smear = 0;
    int measured = 0;
    for (int k = 0; k < kBursts; ++k) {
        const double t = kFirstBurst + kBurstEvery * k;
        const size_t from = size_t((t - kBurstEvery / 2) * stretch * 1000.0);
        const size_t to = std::min(env.size(), size_t((t + kBurstEvery / 2) * stretch * 1000.0));
        if (from >= to)
            break;
        int attacks = 0;
        bool quiet = true;
        float top = 0;
        for (size_t w = from; w < to; ++w) {
            if (quiet && env[w] > high) {
                ++attacks;
                quiet = false;
            } else if (env[w] < low) {
                quiet = true;
            }
            top = std::max(top, env[w]);
        }
        a.doubled += attacks > 1;
        a.missed += attacks == 0;
        if (top <= 0)
            continue;
        size_t first = to, last = from;
        for (size_t w = from; w < to; ++w) {
            if (env[w] >= top * 0.1f) {
                first = std::min(first, w);
                last = w;
            }
        }
        smear += double(last - first + 1) - kBurstLength * 1000.0;
        ++measured;
    }
    a.smearMs = measured ? smear / measured : 0;
    return a;
}

std::vector<float> renderLeft(engfx::Offline& o, double seconds)
{
    std::vector<float> left;
    left.reserve(size_t(seconds * kRate) + 1024);
    while (left.size() < size_t(seconds * kRate)) {
        const std::vector<float> p = o.period(1024);
        for (size_t i = 0; i < p.size(); i += 2)
            left.push_back(p[i]);
        o.poll();
    }
    return left;
}

} // namespace

// Slowed down to 50 % and 75 %, each burst is heard once in "high"; the
// smear is printed for both, and "standard" is reported beside it.
TEST(StretchQuality, BurstsAreNotDoubledWhenSlowedDownInHigh)
{
    const int tempos[] = {50, 75};
    for (int tempo : tempos) {
        for (int quality : {SORVANE_STRETCH_STANDARD, SORVANE_STRETCH_HIGH}) {
            SCOPED_TRACE(testing::Message() << name(quality) << " at " << tempo << " %");
            engfx::Offline o(burstTrain());
            ASSERT_TRUE(o.ok());
            sorvane_set_stretch_quality(o.e(), quality);
            EXPECT_EQ(sorvane_stretch_quality(o.e()), quality);
            sorvane_set_tempo(o.e(), tempo);
            sorvane_play(o.e());
            const std::vector<float> left = renderLeft(o, (kFirstBurst + kBurstEvery * kBursts) * 100.0 / tempo);
            const Attacks a = countAttacks(left, tempo);
            std::printf("[ bursts   ] %-8s tempo %3d %%: %2d of %d doubled, %d missed, smear %.1f ms\n",
                        name(quality), tempo, a.doubled, kBursts, a.missed, a.smearMs);
            if (quality == SORVANE_STRETCH_HIGH) {
                EXPECT_EQ(a.doubled, 0);
                EXPECT_EQ(a.missed, 0);
            }
        }
    }
}

// A change of quality while a loop plays joins at a period boundary (within a
// few periods, as "high" catches up over them): the
// crossfade leaves no step (the second difference of a 330 Hz tone never
// rises above what the tone has anyway by more than -60 dBFS), the position
// goes on by one period's worth, and the loop keeps wrapping.
TEST(StretchQuality, SwitchWhileLoopingJoinsWithoutAStep)
{
    struct Case {
        int from, to, tempo, semis;
    } cases[] = {{SORVANE_STRETCH_STANDARD, SORVANE_STRETCH_HIGH, 75, 0},
                 {SORVANE_STRETCH_HIGH, SORVANE_STRETCH_STANDARD, 75, 0},
                 {SORVANE_STRETCH_STANDARD, SORVANE_STRETCH_HIGH, 50, 2},
                 {SORVANE_STRETCH_HIGH, SORVANE_STRETCH_STANDARD, 125, -5}};
    constexpr uint32_t kPeriod = 512;
    const double step = std::pow(10.0, -60.0 / 20.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.from) << " to " << name(c.to) << " at " << c.tempo << " %, "
                                        << c.semis << " st");
        engfx::Offline o(tone20s());
        ASSERT_TRUE(o.ok());
        sorvane_set_stretch_quality(o.e(), c.from);
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_set_pitch(o.e(), c.semis);
        sorvane_set_loop_ms(o.e(), 5000, 9000);
        sorvane_seek_ms(o.e(), 5000);
        sorvane_play(o.e());
        auto secondDiff = [](const std::vector<float>& x, size_t from, size_t to) {
            double worst = 0;
            for (size_t i = std::max<size_t>(from, 2); i < to; ++i)
                worst = std::max(worst, double(std::fabs(x[i] - 2 * x[i - 1] + x[i - 2])));
            return worst;
        };
        std::vector<float> left;
        auto run = [&](int periods) {
            int wraps = 0;
            for (int k = 0; k < periods; ++k) {
                const std::vector<float> p = o.period(kPeriod);
                for (size_t i = 0; i < p.size(); i += 2)
                    left.push_back(p[i]);
                for (int ev : o.poll())
                    wraps += ev == SORVANE_EVENT_LOOP_WRAPPED;
            }
            return wraps;
        };
        // 1 s of output settles the first processor; the join comes well before the loop end.
        run(86);
        const size_t steadyFrom = left.size();
        run(20);
        const double steady = secondDiff(left, steadyFrom, left.size());
        const int64_t before = sorvane_position_ms(o.e());
        sorvane_set_stretch_quality(o.e(), c.to);
        EXPECT_EQ(sorvane_stretch_quality(o.e()), c.to);
        const size_t join = left.size();
        run(1);
        const int64_t after = sorvane_position_ms(o.e());
        run(20);
        // Wherever the new one joins (a costly one catches up over a few periods first).
        const double atJoin = secondDiff(left, join - 8, left.size());
        EXPECT_LE(atJoin, steady + step) << "steady " << steady;
        EXPECT_NEAR(double(after - before), kPeriod * 1000.0 / kRate * c.tempo / 100.0, 3.0);
        // Sound throughout (no dropout), and the loop wraps on in the new quality.
        float quietest = 1;
        for (size_t i = join; i + 64 <= left.size(); i += 64) {
            float top = 0;
            for (size_t j = i; j < i + 64; ++j)
                top = std::max(top, std::fabs(left[j]));
            quietest = std::min(quietest, top);
        }
        EXPECT_GT(quietest, 0.05f);
        const int wraps = run(int(4.5 * kRate * 100.0 / c.tempo / kPeriod) + 1);
        EXPECT_GE(wraps, 1);
        // A new pitch in the new quality is heard within a few periods ("high"
        // takes it as it plays, standard builds a new processor).
        sorvane_set_pitch(o.e(), c.semis + 3);
        run(24);
        const std::vector<float> tail(left.end() - 4096, left.end());
        EXPECT_NEAR(an::cents(an::dominantFrequency(tail, kRate), 330.0 * std::pow(2.0, (c.semis + 3) / 12.0)), 0.0, 5.0);
    }
}
