#pragma once

#include <soundtouch/SoundTouch.h>

#include <cstdint>
#include <memory>

// The time-stretch processor of playback. It ends a stream without allocating:
// SoundTouch's own flush takes a fresh buffer of silence from the heap each
// time, which the audio thread must not do. This one pushes silence from a
// buffer made with the processor and trims the output to the length the input
// stands for, as flush does. What silence is left in its input then is
// dropped before the next input.
class PlaybackTouch : public soundtouch::SoundTouch {
public:
    PlaybackTouch();

    void putSamples(const soundtouch::SAMPLETYPE* samples, uint numSamples) override;
    uint receiveSamples(soundtouch::SAMPLETYPE* output, uint maxSamples) override;
    uint receiveSamples(uint maxSamples) override;
    void clear() override;

    // Pushes the last frames of the stream through to the output. Audio thread safe.
    void flushWithoutAllocating();
    // Input frames fed since the last clear that are not heard yet: in the
    // processor's input or standing for the output not taken. A processor
    // fed the newest this many frames of the same input plays on from where
    // this one is.
    uint64_t heldInputFrames() const;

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
};
