#pragma once

#include "sorvane_touch.h"

#include <soundtouch/SoundTouch.h>

#include <cstdint>
#include <memory>

// The standard time-stretch processor of playback. It ends a stream without
// allocating: SoundTouch's own flush takes a fresh buffer of silence from the
// heap each time, which the audio thread must not do. This one pushes silence
// from a buffer made with the processor and trims the output to the length
// the input stands for, as flush does. What silence is left in its input then
// is dropped before the next input.
class PlaybackTouch : public soundtouch::SoundTouch, public sorvane::Stretcher {
public:
    PlaybackTouch();

    void setParams(int semitones, int cents, int tempoPercent) override;
    void setTempoPercent(int tempoPercent) override;
    void putSamples(const soundtouch::SAMPLETYPE* samples, uint numSamples) override;
    uint receiveSamples(soundtouch::SAMPLETYPE* output, uint maxSamples) override;
    uint receiveSamples(uint maxSamples) override;
    uint numSamples() const override { return SoundTouch::numSamples(); }
    void clear() override;

    void flushWithoutAllocating() override;
    uint64_t heldInputFrames() const override;
    uint64_t owedFrames() const override;
    void putSilence(uint32_t frames) override;
    void dropOutput(uint64_t frames) override { drop_ += frames; }
    double outputPerInput() const override { return 1.0 / (rate * tempo); }

private:
    static constexpr uint kSilenceFrames = 128;
    static constexpr int kMaxChannels = 2;

    void feed(const soundtouch::SAMPLETYPE* samples, uint numSamples);

    std::unique_ptr<soundtouch::SAMPLETYPE[]> silence_;
    // Output frames the input fed since the last clear stands for, and how
    // many of them were taken out.
    double expectedOut_ = 0;
    long taken_ = 0;
    // The same for the song's input alone (without the silence of a flush).
    double songOut_ = 0;
    bool silenceInInput_ = false;
    uint64_t drop_ = 0;
};
