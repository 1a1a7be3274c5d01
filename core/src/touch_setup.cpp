#include "sorvane_touch.h"

#include "sorvane_core.h"

#include "playback_band.h"
#include "playback_touch.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <vector>

namespace sorvane {

void setupTouch(soundtouch::SoundTouch& touch, uint32_t rate, int channels)
{
    touch.setSampleRate(rate);
    touch.setChannels(uint32_t(channels));
    touch.setSetting(SETTING_USE_QUICKSEEK, 0);
}

void applyTouchParams(soundtouch::SoundTouch& touch, int semitones, int cents, int tempoPercent)
{
    touch.setPitchSemiTones(double(std::clamp(semitones, -12, 12)) + double(std::clamp(cents, -50, 50)) / 100.0);
    applyTouchTempo(touch, tempoPercent);
}

void applyTouchTempo(soundtouch::SoundTouch& touch, int tempoPercent)
{
    touch.setTempo(double(std::clamp(tempoPercent, 25, 225)) / 100.0);
}

namespace {

// Runs silence through the processor at the extremes of its parameters, in
// blocks twice the render path's, so its buffers reach more than the largest
// size the render path can need before playback starts: afterwards the audio
// thread never has to grow them.
void primeStretcher(Stretcher& st, int channels, uint32_t chunkFrames)
{
    const uint32_t block = 2 * chunkFrames;
    std::vector<float> zeros(size_t(block) * size_t(channels), 0.0f);
    std::vector<float> sink(size_t(block) * size_t(channels));
    static constexpr int kTempos[] = {25, 225};
    static constexpr int kPitches[] = {-12, 12};
    for (int tempo : kTempos) {
        for (int pitch : kPitches) {
            st.setParams(pitch, pitch < 0 ? -50 : 50, tempo);
            st.clear();
            // Two blocks at once on the second round: the output buffer then
            // holds more than a song's end pushes out at the slowest tempo.
            for (int i = 1; i <= 2; ++i) {
                for (int k = 0; k < i; ++k)
                    st.putSamples(zeros.data(), block);
                while (st.numSamples() > 0)
                    st.receiveSamples(sink.data(), block);
            }
            // A song's end pushes the rest out with silence: that too.
            st.flushWithoutAllocating();
            while (st.numSamples() > 0)
                st.receiveSamples(sink.data(), block);
            st.clear();
        }
    }
}

} // namespace

std::unique_ptr<Stretcher> makeStretcher(int quality, uint32_t rate, int channels, int semitones, int cents,
                                         int tempoPercent, uint32_t primeFrames)
{
    std::unique_ptr<Stretcher> st;
    if (quality == SORVANE_STRETCH_HIGH) {
        st = std::make_unique<PlaybackBand>(rate, channels, std::max<uint32_t>(2 * primeFrames, 4096));
    } else {
        auto touch = std::make_unique<PlaybackTouch>();
        setupTouch(*touch, rate, channels);
        st = std::move(touch);
    }
    // Rubber Band makes its buffers at construction, sized for the most a
    // feed of primeFrames can need; only its resampler is left (below).
    // SoundTouch grows its buffers as it goes: it is run through the extremes.
    if (primeFrames > 0 && quality != SORVANE_STRETCH_HIGH)
        primeStretcher(*st, channels, primeFrames);
    if (primeFrames > 0) {
        // Rubber Band's resampler keeps two states, swapped when the pitch
        // changes without a clear, and sizes the new one as the larger of
        // both; after a clear it copies the other into the one in use if
        // their sizes match and makes a new buffer if not. Through the
        // highest pitch (the largest buffer), the lowest and the one it will
        // play, without a clear, both are left the largest: a clear on the
        // audio thread then never allocates. The high quality also takes new
        // pitches as it plays: each state then also sees the largest table of
        // ratios any pitch can need (see PlaybackBand::setPitchLive).
        std::vector<float> zeros(size_t(2 * primeFrames) * size_t(channels), 0.0f);
        auto run = [&] {
            for (int i = 0; i < (quality == SORVANE_STRETCH_HIGH ? 1 : 2); ++i) {
                std::fill(zeros.begin(), zeros.end(), 0.0f);
                st->putSamples(zeros.data(), 2 * primeFrames);
                while (st->numSamples() > 0)
                    st->receiveSamples(zeros.data(), 2 * primeFrames);
            }
        };
        st->setParams(12, 50, tempoPercent);
        run();
        st->setParams(-12, -50, tempoPercent);
        run();
        if (quality == SORVANE_STRETCH_HIGH) {
            auto* band = static_cast<PlaybackBand*>(st.get());
            for (int k = 0; k < 2; ++k) {
                band->setWidestPitch(k);
                run();
            }
        }
        st->setParams(semitones, cents, tempoPercent);
        run();
    }
    st->setParams(semitones, cents, tempoPercent);
    // The stretcher's start (its latency compensation) depends on the pitch.
    st->clear();
    return st;
}

} // namespace sorvane
