// The end of each pass of an A/B loop, rendered offline: the section's last
// notes before B are heard in full before the next pass starts, the join does
// not click, and a pass lasts as long as the section at the tempo.
#include "analysis.h"
#include "engine_fixtures.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kPeriod = 512;
constexpr int64_t kA = 3000, kB = 4000; // ms
constexpr double kMarkerMs = 100;
constexpr double kHeadHz = 1500, kTailHz = 1000, kBodyHz = 300;
constexpr float kLevel = 0.5f;

// 300 Hz throughout but for 1500 Hz in the first 100 ms after A and 1000 Hz in
// the last 100 ms before B, with no jump in phase where the tone changes.
const std::string& markedSection()
{
    static const std::string p = [] {
        const uint64_t frames = 8 * kRate;
        auto hzAt = [](uint64_t f) {
            const double ms = double(f) * 1000.0 / kRate;
            if (ms >= kA && ms < kA + kMarkerMs)
                return kHeadHz;
            if (ms >= kB - kMarkerMs && ms < kB)
                return kTailHz;
            return kBodyHz;
        };
        std::vector<float> v(frames);
        double phase = 0;
        for (uint64_t f = 0; f < frames; ++f) {
            v[f] = kLevel * float(std::sin(phase));
            phase = std::fmod(phase + 2 * M_PI * hzAt(f) / kRate, 2 * M_PI);
        }
        return engfx::wav("loop_tail_marked.wav", kRate, frames, [v](uint64_t f, int) { return v[f]; });
    }();
    return p;
}

// Frames of x around which the tone at hz is at least a third of its level
// (a 256-frame window centred on the frame, every 32 frames).
std::vector<bool> toneOn(const std::vector<float>& x, double hz)
{
    constexpr size_t kWindow = 256, kHop = 32;
    std::vector<bool> on(x.size(), false);
    for (size_t c = kWindow / 2; c + kWindow / 2 <= x.size(); c += kHop) {
        if (an::amplitudeAt(x.data() + c - kWindow / 2, kWindow, kRate, hz) > kLevel / 3)
            std::fill(on.begin() + long(c - kHop / 2), on.begin() + long(c + kHop / 2), true);
    }
    return on;
}

// Where each stretch of `on` starts and how long it lasts, in frames: gaps
// under 30 ms are bridged (the standard stretch's splices can dip a tone for
// a moment) and stretches under 10 ms are left out.
struct ToneRun {
    size_t start, length;
};
std::vector<ToneRun> runs(const std::vector<bool>& on)
{
    constexpr size_t kShort = kRate / 100, kDip = 3 * kRate / 100;
    std::vector<ToneRun> r;
    for (size_t i = 0; i < on.size(); ++i) {
        if (!on[i])
            continue;
        if (!r.empty() && i - (r.back().start + r.back().length) < kDip)
            r.back().length = i + 1 - r.back().start;
        else
            r.push_back({i, 1});
    }
    r.erase(std::remove_if(r.begin(), r.end(), [](const ToneRun& t) { return t.length < kShort; }), r.end());
    return r;
}

double ms(size_t frames) { return double(frames) * 1000.0 / kRate; }

} // namespace

// Each pass plays the section through to B: the last 100 ms before B as long
// as they last at the tempo (they were cut short by what the stretcher still
// held), then the first 100 ms after A, joined without a step beyond the
// tones' own and at a distance of the section's length at the tempo.
TEST(LoopTail, EveryPassPlaysTheSectionThroughToTheLoopEnd)
{
    struct Case {
        int quality, tempo;
        int64_t leadInMs = 0;
    } cases[] = {{SORVANE_STRETCH_STANDARD, 100}, {SORVANE_STRETCH_STANDARD, 75}, {SORVANE_STRETCH_STANDARD, 50},
                 {SORVANE_STRETCH_HIGH, 100},     {SORVANE_STRETCH_HIGH, 75},     {SORVANE_STRETCH_HIGH, 50},
                 {SORVANE_STRETCH_STANDARD, 75, 500}, {SORVANE_STRETCH_HIGH, 75, 500}};
    for (const Case& c : cases) {
        const char* quality = c.quality == SORVANE_STRETCH_HIGH ? "high" : "standard";
        SCOPED_TRACE(testing::Message() << quality << " at " << c.tempo << " %, lead-in " << c.leadInMs << " ms");
        engfx::Offline o(markedSection());
        ASSERT_TRUE(o.ok());
        sorvane_set_stretch_quality(o.e(), c.quality);
        sorvane_set_tempo(o.e(), c.tempo);
        sorvane_set_loop_ms(o.e(), kA, kB);
        sorvane_set_loop_preroll_ms(o.e(), c.leadInMs);
        sorvane_seek_ms(o.e(), kA - c.leadInMs);
        sorvane_play(o.e());
        // The pass from the seek and four more.
        std::vector<float> left;
        int wraps = 0;
        for (int k = 0; k < 40 * kRate / int(kPeriod) && wraps < 5; ++k) {
            const auto v = o.period(kPeriod);
            for (size_t i = 0; i < v.size(); i += 2)
                left.push_back(v[i]);
            for (int e : o.poll())
                wraps += e == SORVANE_EVENT_LOOP_WRAPPED;
        }
        ASSERT_EQ(wraps, 5);
        const auto heads = runs(toneOn(left, kHeadHz));
        const auto tails = runs(toneOn(left, kTailHz));
        ASSERT_GE(heads.size(), 5u);
        ASSERT_GE(tails.size(), 4u);
        const double marker = kMarkerMs * 100.0 / c.tempo;
        const double pass = double(kB - kA + c.leadInMs) * 100.0 / c.tempo;
        const double leadIn = double(c.leadInMs) * 100.0 / c.tempo;
        // "High" places every frame where the tempo puts it, but starts a pass
        // from nothing (its windows fade the first frames in a little, more at
        // slow tempos); the standard stretch's splices run a sequence ahead
        // or behind, which shows most at the end of the stream it is given.
        const bool high = c.quality == SORVANE_STRETCH_HIGH;
        const double within = high ? 4.0 : 25.0;
        const double onset = high ? 5.0 * 100.0 / c.tempo : 25.0;
        // The second difference of the tones (0.5 * (2 pi f / rate)^2 at most):
        // what the music has anyway, away from the joins.
        auto secondDiff = [&](size_t from, size_t to) {
            double worst = 0;
            for (size_t i = std::max<size_t>(from, 2); i < std::min(to, left.size()); ++i)
                worst = std::max(worst, double(std::fabs(left[i] - 2 * left[i - 1] + left[i - 2])));
            return worst;
        };
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "pass " << k + 1);
            const ToneRun& tail = tails[k];
            const ToneRun& next = heads[k + 1];
            std::printf("[ loop end ] %-8s %3d %% lead-in %3d ms pass %zu: tail %.1f ms (of %.1f), head %.1f ms, "
                        "pass %.1f ms (of %.1f)\n",
                        quality, c.tempo, int(c.leadInMs), k + 1, ms(tail.length), marker, ms(next.length),
                        ms(next.start - heads[k].start), pass);
            // The tail is heard for its length and leads straight into the next pass.
            EXPECT_NEAR(ms(tail.length), marker, within);
            EXPECT_NEAR(ms(next.length), marker, onset);
            EXPECT_NEAR(ms(next.start - (tail.start + tail.length)), leadIn, onset);
            // A pass lasts as long as the section at the tempo.
            EXPECT_NEAR(ms(next.start - heads[k].start), pass, within);
            // No step at the join beyond the tones' own slope changes.
            const size_t seam = tail.start + tail.length, span = kRate / 100;
            const double steady = std::max(secondDiff(heads[k].start + span, tail.start - span),
                                           secondDiff(next.start + span, next.start + next.length - span));
            EXPECT_LE(secondDiff(seam - span, seam + span), steady + std::pow(10.0, -60.0 / 20.0))
                << "steady " << steady;
        }
    }
}

// A section that ends in a rest (digital silence before B, as between the
// hits of a drum loop or before a count-in) keeps its full length: the
// silence the stretcher is pushed out with is cut, the song's own is not.
TEST(LoopTail, ASectionEndingInSilenceKeepsItsLength)
{
    constexpr int64_t kHitA = 2000, kHitB = 3500; // ms; a 20 ms hit at A, silence up to B
    static const std::string song = engfx::wav("loop_tail_rest.wav", kRate, 6 * kRate, [](uint64_t f, int) {
        const uint64_t a = uint64_t(kHitA) * kRate / 1000;
        return f >= a && f < a + kRate / 50 ? float(0.5 * std::sin(2 * M_PI * 1000.0 * double(f - a) / kRate)) : 0.0f;
    });
    for (const int quality : {SORVANE_STRETCH_STANDARD, SORVANE_STRETCH_HIGH}) {
        for (const int tempo : {100, 75}) {
            SCOPED_TRACE(testing::Message() << (quality == SORVANE_STRETCH_HIGH ? "high" : "standard") << " at " << tempo
                                            << " %");
            engfx::Offline o(song);
            ASSERT_TRUE(o.ok());
            sorvane_set_stretch_quality(o.e(), quality);
            sorvane_set_tempo(o.e(), tempo);
            sorvane_set_loop_ms(o.e(), kHitA, kHitB);
            sorvane_seek_ms(o.e(), kHitA);
            sorvane_play(o.e());
            std::vector<float> left;
            int wraps = 0;
            for (int k = 0; k < 40 * kRate / int(kPeriod) && wraps < 4; ++k) {
                const auto v = o.period(kPeriod);
                for (size_t i = 0; i < v.size(); i += 2)
                    left.push_back(v[i]);
                for (int e : o.poll())
                    wraps += e == SORVANE_EVENT_LOOP_WRAPPED;
            }
            ASSERT_EQ(wraps, 4);
            // Where each hit starts after at least 100 ms of quiet.
            std::vector<size_t> hits;
            size_t quiet = kRate;
            for (size_t i = 0; i < left.size(); ++i) {
                if (std::fabs(left[i]) > 0.05f) {
                    if (quiet >= size_t(kRate / 10))
                        hits.push_back(i);
                    quiet = 0;
                } else {
                    ++quiet;
                }
            }
            ASSERT_GE(hits.size(), 4u);
            const double pass = double(kHitB - kHitA) * 100.0 / tempo;
            for (size_t k = 1; k < hits.size(); ++k)
                EXPECT_NEAR(ms(hits[k] - hits[k - 1]), pass, 3.0) << "pass " << k;
        }
    }
}
