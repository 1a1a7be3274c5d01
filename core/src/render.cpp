#include "engine.h"

#include "engine_testing.h"
#include "ff_pcm.h"
#include "output_guard.h"
#include "pulse_output.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Set while this thread runs the locked part of renderFrames (read by test builds
// that count the render path's allocations).
thread_local bool t_inRenderPath = false;

struct RenderPathMark {
    RenderPathMark() { t_inRenderPath = true; }
    ~RenderPathMark() { t_inRenderPath = false; }
};

} // namespace

bool sorvane_testing::inRenderPath() { return t_inRenderPath; }

void sorvane_engine::dataCallback(void* user, float* out, uint32_t frameCount)
{
    if (!out || frameCount == 0)
        return;
    if (sorvane_pulse_output_is_dead()) {
        std::memset(out, 0, size_t(frameCount) * kChannels * sizeof(float));
        return;
    }
    if (user)
        static_cast<sorvane_engine*>(user)->renderFrames(out, frameCount);
}

void sorvane_engine::renderFrames(float* out, uint32_t frameCount)
{
    std::memset(out, 0, size_t(frameCount) * kChannels * sizeof(float));

    uint32_t written = 0;
    bool reachedEnd = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!fileOpen_ || !touch_)
            return;
        RenderPathMark mark;

        for (int budget = 64; written < frameCount && budget-- > 0;) {
            if (touch_->numSamples() > 0) {
                written += touch_->receiveSamples(out + size_t(written) * kChannels, frameCount - written);
                continue;
            }
            if (decoderEof_) {
                if (!flushed_) {
                    touch_->flush();
                    flushed_ = true;
                    continue;
                }
                reachedEnd = true;
                break;
            }
            const uint64_t a = loopStartFrames_;
            const uint64_t b = loopEndFrames_;
            const bool loopActive = a < b;
            const uint64_t cursor = cursorFrames_;
            if (loopActive && cursor >= b) {
                wrapLoopUnlocked();
                continue;
            }
            uint64_t toRead = kDecodeChunkFrames;
            if (loopActive)
                toRead = std::min<uint64_t>(kDecodeChunkFrames, b - cursor);
            uint64_t got = 0;
            if (pcm_)
                pcm_->readFrames(decodeBuffer_.data(), toRead, &got);
            cursorFrames_ = cursor + got;
            if (got > 0)
                touch_->putSamples(decodeBuffer_.data(), uint32_t(got));
            // Inside a loop a short read is not the end: the loop end may lie past the data.
            if (got < toRead && !loopActive)
                decoderEof_ = true;
        }
        if (decoderEof_ && flushed_ && touch_->numSamples() == 0 && written < frameCount)
            reachedEnd = true;
        updateAudibleUnlocked(written);
    }

    // Song-end fade. A file without a declared length would read as "0 ms left"
    // from the very start, so it only fades at the end of its data.
    if (fadeOutEnabled_ && playing_ && fadeDir_ >= 0 && !hasLoop()) {
        const int64_t duration = durationMs();
        const int64_t remaining = duration - positionMs();
        if (duration > 0 && remaining >= 0 && remaining <= kSongEndLeadMs)
            requestFadeOut(FadeAfterEnd);
    }
    if (reachedEnd && fadeOutEnabled_ && fadeGain_ > kSilentGain) {
        requestFadeOut(FadeAfterEnd);
        reachedEnd = false;
    }

    applyGainRamp(out, written, frameCount);

    if (fadeDir_ == 0 && fadeGain_ <= kSilentGain && fadeAfter_ != FadeAfterNone
        && !fadeCompletePending_.exchange(true)) {
        playing_ = false;
        pushEvent(kEvtFadeComplete);
        return;
    }
    if (reachedEnd && !endNotified_.exchange(true)) {
        playing_ = false;
        pushEvent(SORVANE_EVENT_ENDED);
    }
}

void sorvane_engine::updateAudibleUnlocked(uint64_t n)
{
    const uint32_t rate = sampleRate_;
    if (rate == 0) {
        audibleFrames_ = 0;
        return;
    }
    deliveredOutFrames_ += n;
    if (!touch_) {
        audibleFrames_ = cursorFrames_.load();
        return;
    }
    const double ratio = touch_->getInputOutputSampleRatio();
    uint64_t heard = deliveredOutFrames_ >= n ? deliveredOutFrames_ - n : 0;
    if (deviceReady_ && device_ && playing_) {
        // What is still queued in the output has not been heard yet.
        const uint64_t queued = device_->queuedFrames();
        if (queued > 0 && queued < heard)
            heard -= queued;
    }
    const double r = ratio > 0.000001 ? ratio : 1.0;
    uint64_t audible = audibleBaseFrames_ + uint64_t(std::llround(double(heard) / r));
    audible = std::min<uint64_t>(audible, cursorFrames_);
    const uint64_t length = lengthFrames_;
    if (length > 0)
        audible = std::min(audible, length);
    audibleFrames_ = audible;
}

void sorvane_engine::seekToFrameUnlocked(uint64_t frame)
{
    if (pcm_)
        pcm_->seekFrame(frame);
    cursorFrames_ = frame;
    audibleFrames_ = frame;
    audibleBaseFrames_ = frame;
    deliveredOutFrames_ = 0;
    endNotified_ = false;
    decoderEof_ = false;
    flushed_ = false;
    if (touch_) {
        touch_->clear();
        applyDspParamsUnlocked();
    }
}

void sorvane_engine::wrapLoopUnlocked()
{
    seekToFrameUnlocked(loopRestartFrameUnlocked());
    pushEvent(SORVANE_EVENT_LOOP_WRAPPED);
}

namespace {

// Runs silence through the processor at the extremes of its parameters, in
// blocks twice the render path's, so its buffers reach more than the largest
// size the render path can need before playback starts: afterwards the audio
// thread never has to grow them.
void primeProcessor(soundtouch::SoundTouch& st, uint32_t chunkFrames)
{
    const uint32_t block = 2 * chunkFrames;
    std::vector<float> zeros(size_t(block) * 2, 0.0f);
    std::vector<float> sink(size_t(block) * 2);
    static constexpr double kTempos[] = {0.25, 2.25};
    static constexpr double kPitches[] = {-12.5, 12.5};
    for (double tempo : kTempos) {
        for (double pitch : kPitches) {
            st.setTempo(tempo);
            st.setPitchSemiTones(pitch);
            for (int i = 0; i < 2; ++i) {
                st.putSamples(zeros.data(), block);
                while (st.numSamples() > 0)
                    st.receiveSamples(sink.data(), block);
            }
            st.clear();
        }
    }
}

} // namespace

void sorvane_engine::resetDspUnlocked()
{
    auto st = std::make_unique<soundtouch::SoundTouch>();
    st->setSampleRate(sampleRate_);
    st->setChannels(kChannels);
    st->setSetting(SETTING_USE_QUICKSEEK, 0);
    primeProcessor(*st, kDecodeChunkFrames);
    touch_ = std::move(st);
    applyDspParamsUnlocked();
    decoderEof_ = false;
    flushed_ = false;
}

void sorvane_engine::applyDspParamsUnlocked()
{
    if (!touch_)
        return;
    touch_->setPitchSemiTones(double(pitchSemiTones_) + double(pitchCents_) / 100.0);
    touch_->setTempo(double(tempoPercent_) / 100.0);
    audibleBaseFrames_ = audibleFrames_;
    deliveredOutFrames_ = 0;
}

// ---- fades ----

void sorvane_engine::beginFadeIn()
{
    if (!fadeInEnabled_) {
        fadeGain_ = 1.0f;
        fadeDir_ = 0;
        return;
    }
    fadeAfter_ = FadeAfterNone;
    fadeDir_ = 1;
    if (fadeGain_ >= kFullGain)
        fadeGain_ = 0.0f;
}

void sorvane_engine::requestFadeOut(FadeAfter after)
{
    fadeAfter_ = after;
    fadeCompletePending_ = false;
    fadeDir_ = -1;
}

void sorvane_engine::applyGainRamp(float* out, uint32_t written, uint32_t frameCount)
{
    const float v = volume_;
    const int d0 = fadeDir_;
    const float g0 = fadeGain_;
    int d = d0;
    float g = g0;
    if (d == 0) {
        const float k = v * g;
        for (size_t i = 0, n = size_t(written) * kChannels; i < n; ++i)
            out[i] *= k;
        return;
    }
    const uint32_t rate = sampleRate_;
    const float step = rate ? float(1.0 / (kFadeSeconds * rate)) : 1.0f;
    const uint32_t frames = std::max(written, frameCount);
    for (uint32_t f = 0; f < frames; ++f) {
        if (d > 0) {
            g += step;
            if (g >= 1.0f) {
                g = 1.0f;
                d = 0;
            }
        } else if (d < 0) {
            g -= step;
            if (g <= 0.0f) {
                g = 0.0f;
                d = 0;
            }
        }
        if (f < written) {
            const float k = v * g;
            out[size_t(f) * 2] *= k;
            out[size_t(f) * 2 + 1] *= k;
        }
    }
    // The application may have changed the fade during this period (play, pause,
    // stop): its values win over the ramp's, which would otherwise undo them.
    float expectedGain = g0;
    fadeGain_.compare_exchange_strong(expectedGain, g);
    int expectedDir = d0;
    fadeDir_.compare_exchange_strong(expectedDir, d);
}

void sorvane_engine::completeFadeOut()
{
    // Play, an open or a device stop since the ramp ended made this completion stale.
    if (!fadeCompletePending_)
        return;
    const int action = fadeAfter_.exchange(FadeAfterNone);
    fadeDir_ = 0;
    fadeGain_ = 0.0f;
    fadeCompletePending_ = false;
    playing_ = false;
    if (deviceReady_)
        outputStop();
    if (action == FadeAfterStop || action == FadeAfterEnd)
        seekMs(hasLoop() ? loopRestartMs() : 0);
    if (action == FadeAfterEnd && !endNotified_.exchange(true) && eventFn_)
        eventFn_(eventUser_, SORVANE_EVENT_ENDED, "");
}
