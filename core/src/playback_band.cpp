/*
 * Runs Rubber Band in real-time mode over fixed buffers: planes_ holds up to maxFeed_ frames per
 * channel and serves both as deinterleaved input and as retrieved output. clear primes each stream
 * with the stretcher's preferred pad of silence and discards its start delay. feed deinterleaves
 * and processes input in chunks, counting the output it stands for, and receiveSamples interleaves
 * what is ready. flushWithoutAllocating pushes preallocated silence until the owed output is ready
 * and caps what is handed out.
 */
#include "playback_band.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr RubberBand::RubberBandStretcher::Options kOptions =
    RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionEngineFiner
    | RubberBand::RubberBandStretcher::OptionFormantShifted;

} // namespace

// Channels are clamped to 1..2 and maxFeed is raised to at least 1024 so a silence chunk fits the
// planes; the process size is set before clear feeds the pad.
PlaybackBand::PlaybackBand(uint32_t rate, int channels, uint32_t maxFeed)
    : band_(rate, size_t(std::clamp(channels, 1, kMaxChannels)), kOptions), channels_(std::clamp(channels, 1, kMaxChannels)),
      maxFeed_(std::max<uint32_t>(maxFeed, kSilenceFrames)),
      planes_(new float[size_t(maxFeed_) * size_t(channels_)]()),
      silence_(new float[size_t(kSilenceFrames) * size_t(channels_)]())
{
    band_.setMaxProcessSize(maxFeed_);
    clear();
}

void PlaybackBand::setParams(int semitones, int cents, int tempoPercent)
{
    setPitchLive(semitones, cents);
    setTempoPercent(tempoPercent);
}

bool PlaybackBand::setPitchLive(int semitones, int cents)
{
    // Real-time mode takes a new pitch scale between process calls; the
    // resampler's states were grown when it was made (setWidestPitch).
    const double st = double(std::clamp(semitones, -12, 12)) + double(std::clamp(cents, -50, 50)) / 100.0;
    // The resampler runs at 1 / scale: the nearest p / q with q up to
    // kMaxTerm (so p < 2.06 * kMaxTerm), under 0.05 cent off at any setting.
    const double ratio = std::pow(2.0, -st / 12.0);
    int bestP = 1, bestQ = 1;
    double bestErr = 1e9;
    // Strict < keeps the smallest q among equal errors. For 12 semitones ratio is 0.5: q = 1 gives
    // p = 1, error 0.5; q = 2 gives p = 1, error 0, so scale is 2.
    for (int q = 1; q <= kMaxTerm; ++q) {
        const int p = int(std::lround(ratio * q));
        const double err = std::fabs(ratio - double(p) / q);
        if (err < bestErr)
            bestErr = err, bestP = p, bestQ = q;
    }
    const double scale = double(bestQ) / double(bestP);
    // Asking for the same pitch again leaves the stretcher untouched.
    if (scale != band_.getPitchScale())
        band_.setPitchScale(scale);
    return true;
}

void PlaybackBand::setWidestPitch(int k)
{
    // Numerators above any p / q setPitchLive can choose (4001 is prime).
    static_assert(kMaxTerm == 4000);
    // 1 / scale is 8300 / 4001 or 8301 / 4001: both terms exceed any q (at most 4000) and p (below
    // 8240) the search in setPitchLive returns.
    band_.setPitchScale(k == 0 ? 4001.0 / 8300.0 : 4001.0 / 8301.0);
}

void PlaybackBand::setTempoPercent(int tempoPercent)
{
    // E.g. 150 percent gives tempo 1.5 and about 0.667 output frames per input frame.
    tempo_ = double(std::clamp(tempoPercent, 25, 225)) / 100.0;
    band_.setTimeRatio(1.0 / tempo_);
}

void PlaybackBand::clear()
{
    band_.reset();
    expectedOut_ = 0;
    songOut_ = 0;
    taken_ = 0;
    limited_ = false;
    limit_ = 0;
    silenceInInput_ = false;
    drop_ = 0;
    // The pad puts the first input frame where the stretcher's window centre
    // starts; the delay is the output that stands for the pad.
    size_t pad = band_.getPreferredStartPad();
    // The planes may still hold retrieved output, so they are zeroed before serving as the pad.
    std::fill_n(planes_.get(), size_t(maxFeed_) * size_t(channels_), 0.0f);
    while (pad > 0) {
        const uint32_t n = uint32_t(std::min<size_t>(pad, maxFeed_));
        // Processed directly, the pad is not counted in expectedOut_.
        process(n);
        pad -= n;
    }
    delay_ = band_.getStartDelay();
    skipDelay();
}

void PlaybackBand::putSamples(const float* samples, uint32_t frames)
{
    // Input after a flush: the silence that pushed the last stream out must
    // not come before it (the flushed frames have been taken by then).
    if (silenceInInput_ && numSamples() == 0)
        clear();
    silenceInInput_ = false;
    songOut_ += double(frames) / tempo_;
    feed(samples, frames);
}

void PlaybackBand::feed(const float* samples, uint32_t frames)
{
    expectedOut_ += double(frames) / tempo_;
    while (frames > 0) {
        // E.g. 2500 frames with maxFeed_ 1024 go in as 1024, 1024 and 452.
        const uint32_t n = std::min(frames, maxFeed_);
        for (int c = 0; c < channels_; ++c) {
            float* plane = planes_.get() + size_t(c) * maxFeed_;
            for (uint32_t i = 0; i < n; ++i)
                plane[i] = samples[size_t(i) * size_t(channels_) + size_t(c)];
        }
        process(n);
        samples += size_t(n) * size_t(channels_);
        frames -= n;
    }
    skipDelay();
}

void PlaybackBand::process(uint32_t frames)
{
    const float* in[kMaxChannels];
    for (int c = 0; c < channels_; ++c)
        in[c] = planes_.get() + size_t(c) * maxFeed_;
    // Never marked final: the stream's end is pushed out with silence by flushWithoutAllocating.
    band_.process(in, frames, false);
}

void PlaybackBand::skipDelay()
{
    float* out[kMaxChannels];
    for (int c = 0; c < channels_; ++c)
        out[c] = planes_.get() + size_t(c) * maxFeed_;
    // The start delay goes first and is not counted; dropped song output counts in taken_. It
    // stops when nothing is available, and the next feed resumes it.
    while (delay_ > 0 || drop_ > 0) {
        const int ready = band_.available();
        if (ready <= 0)
            return;
        if (delay_ > 0) {
            const size_t n = std::min({delay_, size_t(ready), size_t(maxFeed_)});
            delay_ -= band_.retrieve(out, n);
        } else {
            const size_t n = size_t(std::min<uint64_t>({drop_, uint64_t(ready), maxFeed_}));
            const size_t got = band_.retrieve(out, n);
            drop_ -= got;
            taken_ += got;
        }
    }
}

void PlaybackBand::dropOutput(uint64_t frames)
{
    drop_ += frames;
    skipDelay();
}

uint32_t PlaybackBand::numSamples() const
{
    // Nothing is offered while delay or drops are pending, so callers never read frames meant to
    // be discarded.
    if (delay_ > 0 || drop_ > 0)
        return 0;
    const int ready = band_.available();
    uint64_t n = ready > 0 ? uint64_t(ready) : 0;
    if (limited_)
        n = std::min(n, limit_);
    return uint32_t(n);
}

uint32_t PlaybackBand::receiveSamples(float* out, uint32_t maxFrames)
{
    uint32_t done = 0;
    float* planes[kMaxChannels];
    for (int c = 0; c < channels_; ++c)
        planes[c] = planes_.get() + size_t(c) * maxFeed_;
    while (done < maxFrames) {
        const uint32_t n = std::min({numSamples(), maxFrames - done, maxFeed_});
        if (n == 0)
            break;
        const size_t got = band_.retrieve(planes, n);
        for (size_t i = 0; i < got; ++i)
            for (int c = 0; c < channels_; ++c)
                out[(done + i) * size_t(channels_) + size_t(c)] = planes[c][i];
        done += uint32_t(got);
        if (limited_)
            limit_ -= std::min<uint64_t>(limit_, got);
        if (got < n)
            break;
    }
    taken_ += done;
    return done;
}

void PlaybackBand::flushWithoutAllocating()
{
    // E.g. 48000 input frames at tempo 1.5 give expectedOut_ 32000; with 30000 taken, still is
    // 2000. Silence goes in 1024 frames at a time, at most 200 rounds, until that much is ready,
    // and only those 2000 are handed out.
    const double want = expectedOut_ + 0.5;
    uint64_t still = want > double(taken_) ? uint64_t(want) - taken_ : 0;
    // Silence pushes the frames the stretcher holds out; bounded, as flush's own loop.
    for (int i = 0; (delay_ > 0 || drop_ > 0 || uint64_t(std::max(band_.available(), 0)) < still) && i < 200; ++i)
        feed(silence_.get(), kSilenceFrames);
    limited_ = true;
    limit_ = still;
    silenceInInput_ = true;
}

uint64_t PlaybackBand::owedFrames() const
{
    // Dropped frames count as taken; less than half a frame owed gives 0.
    const double owed = songOut_ - double(taken_);
    return owed > 0.5 ? uint64_t(owed + 0.5) : 0;
}

void PlaybackBand::putSilence(uint32_t frames)
{
    while (frames > 0) {
        const uint32_t n = std::min(frames, kSilenceFrames);
        feed(silence_.get(), n);
        frames -= n;
    }
}

uint64_t PlaybackBand::heldInputFrames() const
{
    const double owed = songOut_ - double(taken_);
    // E.g. 1000 owed output frames at tempo 1.5 stand for 1500 input frames.
    return owed > 0 ? uint64_t(owed * tempo_ + 0.5) : 0;
}
