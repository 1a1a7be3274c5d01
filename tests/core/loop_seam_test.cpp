// A/B loops of compressed songs: the wrap back to A must not be heard as a gap.
// Lossy decoders start from silence after a plain seek (bit reservoir, MDCT
// overlap), so a loop that re-seeks without warming up plays a hole every pass.
#include "engine_fixtures.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kPeriod = 512;

// The quietest 5 ms window of the left channel, relative to the loudest.
double quietestWindow(const std::vector<float>& stereo)
{
    constexpr size_t w = kRate / 200;
    double lo = 1e9, hi = 0;
    for (size_t i = 0; i + w <= stereo.size() / 2; i += w) {
        double s = 0;
        for (size_t k = i; k < i + w; ++k)
            s += double(stereo[2 * k]) * stereo[2 * k];
        const double rms = std::sqrt(s / w);
        lo = std::min(lo, rms);
        hi = std::max(hi, rms);
    }
    return hi > 0 ? lo / hi : 0;
}

} // namespace

TEST(LoopSeam, EveryFormatLoopsWithoutAGap)
{
    for (const char* suffix : {"wav", "flac", "mp3", "m4a", "ogg", "opus"}) {
        SCOPED_TRACE(suffix);
        fx::Tone t;
        t.freq = 440;
        t.seconds = 6;
        const std::string path = fx::tone(std::string("seam_tone.") + suffix, t);
        ASSERT_FALSE(path.empty());
        for (int semitones : {0, 3}) {
            SCOPED_TRACE(semitones);
            engfx::Offline o(path);
            ASSERT_TRUE(o.ok());
            sorvane_set_pitch(o.e(), semitones);
            sorvane_set_loop_ms(o.e(), 1000, 2300);
            sorvane_play(o.e());
            // Past SoundTouch's start-up, then three passes of the loop.
            for (int k = 0; k < int(0.5 * kRate / kPeriod); ++k)
                o.period(kPeriod);
            std::vector<float> out;
            int wraps = 0;
            for (int k = 0; k < int(4.5 * kRate / kPeriod); ++k) {
                const auto v = o.period(kPeriod);
                out.insert(out.end(), v.begin(), v.end());
                for (int e : o.poll())
                    wraps += e == SORVANE_EVENT_LOOP_WRAPPED;
            }
            EXPECT_GE(wraps, 2);
            EXPECT_GT(quietestWindow(out), 0.5);
        }
    }
}

// A seek lands on the asked-for sound at once: no cold-decoder silence before it.
TEST(LoopSeam, SeekSoundsAtOnceInEveryFormat)
{
    for (const char* suffix : {"wav", "mp3", "m4a", "ogg", "opus"}) {
        SCOPED_TRACE(suffix);
        fx::Tone t;
        t.freq = 440;
        t.seconds = 6;
        const std::string path = fx::tone(std::string("seam_tone.") + suffix, t);
        ASSERT_FALSE(path.empty());
        engfx::Offline o(path);
        ASSERT_TRUE(o.ok());
        sorvane_play(o.e());
        for (int k = 0; k < int(0.5 * kRate / kPeriod); ++k)
            o.period(kPeriod);
        for (int64_t to : {3000, 1200, 4100}) {
            SCOPED_TRACE(to);
            sorvane_seek_ms(o.e(), to);
            std::vector<float> out;
            for (int k = 0; k < int(0.2 * kRate / kPeriod); ++k) {
                const auto v = o.period(kPeriod);
                out.insert(out.end(), v.begin(), v.end());
            }
            EXPECT_GT(quietestWindow(out), 0.5);
        }
    }
}
