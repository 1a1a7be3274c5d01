// The loop's lead-in and the silence between passes, rendered offline and
// measured: what is heard after each wrap, how fast the position runs, how
// long the silence lasts and that its edges do not click.
#include "analysis.h"
#include "engine_fixtures.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kPeriod = 512;

// 220 Hz for the first 4 s, 440 Hz after: a lead-in from before 4 s is heard as the low tone.
const std::string& twoTones()
{
    static const std::string p = engfx::wav("lead_in_two_tones.wav", kRate, 10 * kRate, [](uint64_t i, int) {
        const double f = i < 4u * kRate ? 220.0 : 440.0;
        return float(0.5 * std::sin(2 * M_PI * f * double(i) / kRate));
    });
    return p;
}

struct Pass {
    std::vector<float> out; // interleaved, from the wrap on
    int64_t firstPositionMs = -1;
    int64_t lastPositionMs = -1;
    std::vector<int64_t> positions; // after each period
};

// Renders until `passes` whole passes after the first wrap were rendered.
std::vector<Pass> renderPasses(engfx::Offline& o, int passes)
{
    std::vector<Pass> got;
    for (int k = 0; k < 400 * kRate / int(kPeriod) && int(got.size()) <= passes; ++k) {
        const auto v = o.period(kPeriod);
        bool wrapped = false;
        for (int e : o.poll())
            wrapped |= e == SORVANE_EVENT_LOOP_WRAPPED;
        if (wrapped)
            got.emplace_back();
        if (got.empty())
            continue;
        Pass& p = got.back();
        p.out.insert(p.out.end(), v.begin(), v.end());
        const int64_t pos = sorvane_position_ms(o.e());
        if (p.firstPositionMs < 0)
            p.firstPositionMs = pos;
        p.lastPositionMs = pos;
        p.positions.push_back(pos);
    }
    if (!got.empty())
        got.pop_back(); // the pass still running
    return got;
}

double periodsMs(size_t frames) { return double(frames) * 1000.0 / kRate; }

} // namespace

// Each pass starts 1.5 s before A, is heard there, and runs at the set tempo.
TEST(LoopLeadIn, EveryPassRestartsBeforeTheLoopStartAndIsHeard)
{
    for (int tempo : {100, 80}) {
        SCOPED_TRACE(tempo);
        engfx::Offline o(twoTones());
        ASSERT_TRUE(o.ok());
        sorvane_set_tempo(o.e(), tempo);
        sorvane_set_loop_ms(o.e(), 4000, 6000);
        sorvane_set_loop_preroll_ms(o.e(), 1500);
        EXPECT_EQ(sorvane_loop_restart_ms(o.e()), 2500);
        sorvane_seek_ms(o.e(), 5000);
        sorvane_play(o.e());
        const auto passes = renderPasses(o, 3);
        ASSERT_EQ(passes.size(), 3u);
        for (const Pass& p : passes) {
            // The position reads from the lead-in's start at once and runs to B.
            EXPECT_NEAR(p.firstPositionMs, 2500, 15);
            // The wrap drops what the stretcher holds unheard (under 0.1 s), as a loop without a lead-in does.
            EXPECT_NEAR(p.lastPositionMs, 6000, 100);
            // Song time over output time: the tempo, pass by pass.
            const size_t j = 20, last = p.positions.size() - 1;
            const double rate = double(p.positions[last] - p.positions[j]) / periodsMs((last - j) * kPeriod);
            EXPECT_NEAR(rate * 100.0, tempo, 0.5);
            const auto mono = an::mixdown(p.out, 2);
            // 0.2..1.0 s of output into the pass lies in the lead-in; the last 0.5 s past A.
            const size_t from = size_t(0.2 * kRate), n = size_t(0.8 * kRate);
            EXPECT_NEAR(an::dominantFrequency(mono.data() + from, n, kRate), 220.0, 2.0);
            EXPECT_NEAR(an::dominantFrequency(mono.data() + mono.size() - kRate / 2, kRate / 2, kRate), 440.0, 2.0);
        }
    }
}

// A pre-roll of 0 is the loop as it always was: passes restart at A.
TEST(LoopLeadIn, WithoutALeadInPassesStartAtTheLoopStart)
{
    engfx::Offline o(twoTones());
    ASSERT_TRUE(o.ok());
    sorvane_set_loop_ms(o.e(), 4000, 6000);
    sorvane_seek_ms(o.e(), 5000);
    sorvane_play(o.e());
    const auto passes = renderPasses(o, 2);
    ASSERT_EQ(passes.size(), 2u);
    for (const Pass& p : passes) {
        EXPECT_NEAR(p.firstPositionMs, 4000, 15);
        EXPECT_NEAR(periodsMs(p.out.size() / 2), 2000.0, 100);
        const auto mono = an::mixdown(p.out, 2);
        EXPECT_NEAR(an::dominantFrequency(mono.data() + kRate / 5, kRate / 2, kRate), 440.0, 2.0);
    }
}

// The gap: silence of the set length between passes, no song time passing,
// and neither edge a step a listener would hear as a click.
TEST(LoopLeadIn, GapIsSilenceOfTheSetLengthWithoutAClick)
{
    const std::string path = engfx::sineWav("gap_tone.wav", 441.0, 6.0);
    for (int gapMs : {700, 2000}) {
        for (int preRoll : {0, 500}) {
            SCOPED_TRACE(::testing::Message() << "gap " << gapMs << " lead-in " << preRoll);
            engfx::Offline o(path);
            ASSERT_TRUE(o.ok());
            sorvane_set_loop_ms(o.e(), 2000, 3000);
            sorvane_set_loop_preroll_ms(o.e(), preRoll);
            sorvane_set_loop_gap_ms(o.e(), gapMs);
            sorvane_seek_ms(o.e(), 2500);
            sorvane_play(o.e());
            const auto passes = renderPasses(o, 3);
            ASSERT_EQ(passes.size(), 3u);
            for (const Pass& p : passes) {
                const auto left = an::channel(p.out, 2, 0);
                // The longest quiet run: the gap less its settling (under 6 ms).
                size_t run = 0, best = 0, bestEnd = 0;
                for (size_t i = 0; i < left.size(); ++i) {
                    run = std::fabs(left[i]) < 1e-3f ? run + 1 : 0;
                    if (run > best)
                        best = run, bestEnd = i + 1;
                }
                EXPECT_NEAR(periodsMs(best), gapMs - 3.0, 4.0);
                EXPECT_EQ(an::peak(left.data() + bestEnd - best + kRate / 100, best - 2 * kRate / 100), 0.0); // true silence between the edges
                // The position holds at the pass's start through the gap, then runs the pass at tempo 100.
                const size_t gapPeriods = size_t(gapMs) * kRate / 1000 / kPeriod;
                for (size_t k = 0; k + 1 < gapPeriods; ++k)
                    EXPECT_EQ(p.positions[k], 2000 - preRoll) << k;
                EXPECT_NEAR(periodsMs(left.size()) - gapMs, 1000.0 + preRoll, 100.0);
            }
            // No step anywhere larger than the sine's own steepest (0.5 * 2 pi * 441 / 44100 = 0.031).
            std::vector<float> all;
            for (const Pass& p : passes)
                all.insert(all.end(), p.out.begin(), p.out.end());
            const auto left = an::channel(all, 2, 0);
            float worst = 0;
            for (size_t i = 1; i < left.size(); ++i)
                worst = std::max(worst, std::fabs(left[i] - left[i - 1]));
            EXPECT_LT(worst, 0.04f);
        }
    }
}
