#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// The parts of the render path that one period flows through after the
// processor: each keeps its own state and touches only the frames it is given
// (interleaved stereo). All of them run on the audio thread and never allocate
// after construction.
namespace sorvane::render {

constexpr int kChannels = 2;

// Raised cosine from 0 to 1 over n steps, at step i (1..n): its slope starts
// and ends at 0, so two signals a little out of phase join without a corner.
inline float riseAt(uint32_t i, uint32_t n)
{
    return 0.5f - 0.5f * std::cos(float(M_PI) * float(i) / float(n + 1));
}

// Joining: where output of one processor, pass or place meets the next.
// - a handover: the old processor's last output crossfaded into the first
//   frames of the new one's;
// - a pass joined without a gap: what followed the pass's end crossfaded into
//   the next pass's first frames;
// - a pass after a gap: its first frames ramped up from silence.
class Joiner {
public:
    static constexpr uint32_t kHandoverFrames = 128;
    static constexpr uint32_t kPassJoinFrames = 128;
    static constexpr uint32_t kSeamFadeFrames = 256;

    Joiner()
        : handover_(new float[size_t(kHandoverFrames) * kChannels]()),
          join_(new float[size_t(kPassJoinFrames) * kChannels]())
    {
    }

    // A handover: room for the old processor's last output, then its length.
    float* handoverBuffer() { return handover_.get(); }
    void setHandover(uint32_t frames) { handoverLen_ = frames; }
    // Crossfades the old processor's output into the first of out[0, written).
    void finishHandover(float* out, uint32_t written)
    {
        if (handoverLen_ == 0)
            return;
        const uint32_t m = std::min(handoverLen_, written);
        for (uint32_t i = 0; i < m; ++i) {
            const float w = riseAt(i + 1, m);
            for (int c = 0; c < kChannels; ++c) {
                float& s = out[size_t(i) * kChannels + c];
                s = handover_[size_t(i) * kChannels + c] * (1.0f - w) + s * w;
            }
        }
        handoverLen_ = 0;
    }

    // What follows a pass's end: room for it, then its length.
    float* joinBuffer() { return join_.get(); }
    void setJoin(uint32_t frames)
    {
        joinLen_ = frames;
        joinAt_ = 0;
    }
    void dropJoin() { joinLen_ = joinAt_ = 0; }
    // The next pass comes after a gap: it fades in, and nothing is joined.
    void startAfterGap()
    {
        seamFadeIn_ = kSeamFadeFrames;
        dropJoin();
    }
    void dropSeamFade() { seamFadeIn_ = 0; }

    // Shapes out[from, to), frames the processor just gave.
    void shape(float* out, uint32_t from, uint32_t to)
    {
        if (seamFadeIn_ > 0)
            fadeSeamIn(out, from, to);
        if (joinAt_ < joinLen_)
            joinPass(out, from, to);
    }

private:
    void fadeSeamIn(float* out, uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to && seamFadeIn_ > 0; ++i, --seamFadeIn_) {
            const float g = float(kSeamFadeFrames - seamFadeIn_ + 1) / float(kSeamFadeFrames + 1);
            for (int c = 0; c < kChannels; ++c)
                out[size_t(i) * kChannels + c] *= g;
        }
    }
    void joinPass(float* out, uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to && joinAt_ < joinLen_; ++i, ++joinAt_) {
            const float w = riseAt(joinAt_ + 1, joinLen_);
            for (int c = 0; c < kChannels; ++c) {
                float& v = out[size_t(i) * kChannels + c];
                v = join_[size_t(joinAt_) * kChannels + c] * (1.0f - w) + v * w;
            }
        }
    }

    std::unique_ptr<float[]> handover_;
    uint32_t handoverLen_ = 0;
    std::unique_ptr<float[]> join_;
    uint32_t joinLen_ = 0, joinAt_ = 0;
    uint32_t seamFadeIn_ = 0; // frames of the pass after a gap still to fade in
};

// The silence between loop passes. It starts by settling from the last frame
// given, so the edge is no step.
class Gap {
public:
    static constexpr uint32_t kSettleFrames = 256;

    bool active() const { return left_ > 0; }
    void start(uint64_t frames)
    {
        left_ = frames;
        ramp_ = uint32_t(std::min<uint64_t>(kSettleFrames, left_));
        rampLeft_ = ramp_;
    }
    void cancel()
    {
        left_ = 0;
        rampLeft_ = 0;
    }
    // The last frame given so far, where a gap settles from.
    void noteLastFrame(const float* out, uint32_t written)
    {
        if (written > 0)
            std::memcpy(last_, out + size_t(written - 1) * kChannels, sizeof last_);
    }
    // Gives the gap into out[from, frameCount) (already silent); returns the frames given.
    uint32_t render(float* out, uint32_t from, uint32_t frameCount)
    {
        const uint32_t n = uint32_t(std::min<uint64_t>(left_, frameCount - from));
        for (uint32_t i = from; i < from + n && rampLeft_ > 0; ++i, --rampLeft_) {
            const float g = float(rampLeft_ - 1) / float(ramp_);
            for (int c = 0; c < kChannels; ++c)
                out[size_t(i) * kChannels + c] = last_[c] * g;
        }
        left_ -= n;
        return n;
    }

private:
    uint64_t left_ = 0; // output frames of silence still to give before the next pass
    uint32_t ramp_ = 0;
    uint32_t rampLeft_ = 0;
    float last_[kChannels] = {};
};

// The effects slot: a period's output after joining and before fades and
// volume. Passes it through for now.
class Effects {
public:
    void process(float* /*out*/, uint32_t /*frames*/) {}
};

} // namespace sorvane::render
