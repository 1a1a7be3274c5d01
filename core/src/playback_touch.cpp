#include "playback_touch.h"

#include <algorithm>

PlaybackTouch::PlaybackTouch() : silence_(new soundtouch::SAMPLETYPE[kSilenceFrames * kMaxChannels]())
{
}

void PlaybackTouch::setParams(int semitones, int cents, int tempoPercent)
{
    sorvane::applyTouchParams(*this, semitones, cents, tempoPercent);
}

void PlaybackTouch::setTempoPercent(int tempoPercent)
{
    sorvane::applyTouchTempo(*this, tempoPercent);
}

void PlaybackTouch::putSamples(const soundtouch::SAMPLETYPE* samples, uint numSamples)
{
    // Input after a flush: the silence that pushed the last stream out must
    // not come before it. The output is empty by then (the flushed frames were
    // taken); if not, they are kept and the silence stays.
    if (silenceInInput_ && this->numSamples() == 0)
        clear();
    silenceInInput_ = false;
    songOut_ += double(numSamples) / (rate * tempo);
    feed(samples, numSamples);
}

uint64_t PlaybackTouch::heldInputFrames() const
{
    const double owed = songOut_ - double(taken_);
    return owed > 0 ? uint64_t(owed * rate * tempo + 0.5) : 0;
}

uint64_t PlaybackTouch::owedFrames() const
{
    const double owed = songOut_ - double(taken_);
    return owed > 0.5 ? uint64_t(owed + 0.5) : 0;
}

void PlaybackTouch::putSilence(uint32_t frames)
{
    while (frames > 0) {
        const uint n = std::min<uint>(frames, kSilenceFrames);
        feed(silence_.get(), n);
        frames -= n;
    }
}

void PlaybackTouch::feed(const soundtouch::SAMPLETYPE* samples, uint numSamples)
{
    // Counted with the effective rate and tempo, as the processor counts it.
    expectedOut_ += double(numSamples) / (rate * tempo);
    SoundTouch::putSamples(samples, numSamples);
    if (drop_ > 0) {
        const uint n = SoundTouch::receiveSamples(uint(std::min<uint64_t>(drop_, SoundTouch::numSamples())));
        drop_ -= n;
        taken_ += long(n);
    }
}

uint PlaybackTouch::receiveSamples(soundtouch::SAMPLETYPE* output, uint maxSamples)
{
    const uint n = SoundTouch::receiveSamples(output, maxSamples);
    taken_ += long(n);
    return n;
}

uint PlaybackTouch::receiveSamples(uint maxSamples)
{
    const uint n = SoundTouch::receiveSamples(maxSamples);
    taken_ += long(n);
    return n;
}

void PlaybackTouch::clear()
{
    SoundTouch::clear();
    expectedOut_ = 0;
    songOut_ = 0;
    taken_ = 0;
    silenceInInput_ = false;
    drop_ = 0;
}

void PlaybackTouch::flushWithoutAllocating()
{
    long still = long(expectedOut_ + 0.5) - taken_;
    if (still < 0)
        still = 0;
    // Silence pushes the processor's held frames out; bounded like flush's own loop.
    for (int i = 0; still > long(numSamples()) && i < 200; ++i)
        feed(silence_.get(), kSilenceFrames);
    adjustAmountOfSamples(uint(still));
    silenceInInput_ = true;
}
