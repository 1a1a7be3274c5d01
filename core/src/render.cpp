#include "engine.h"

#include "engine_testing.h"
#include "output_guard.h"
#include "sorvane_touch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <time.h>

namespace {

// Set while this thread runs the render path (read by test builds that count
// the render path's allocations).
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

void sorvane_engine::asioRenderThunk(void* user, float* interleaved, int frames)
{
    if (!interleaved || frames <= 0)
        return;
    if (sorvane_pulse_output_is_dead() || !user) {
        std::memset(interleaved, 0, size_t(frames) * kChannels * sizeof(float));
        return;
    }
    static_cast<sorvane_engine*>(user)->renderFrames(interleaved, uint32_t(frames));
}

void sorvane_engine::applyParamsIfChanged()
{
    const uint32_t gen = paramsGen_.load(std::memory_order_acquire);
    if (gen == appliedParamsGen_)
        return;
    appliedParamsGen_ = gen;
    // Only the tempo changes here; a pitch change (which makes the processor
    // allocate) arrives as a new processor built by the application thread.
    touch_->setTempoPercent(tempoPercent_);
    if (pending_)
        pending_->setTempoPercent(tempoPercent_);
    // The input-to-output ratio changed: count on from here with the new one.
    clock_.rebase();
}

void sorvane_engine::feedTouch(const float* samples, uint32_t frames)
{
    touch_->putSamples(samples, frames);
    // Kept for a processor that takes over mid-stream.
    const uint32_t at = uint32_t(historyFed_ % kHistoryFrames);
    const uint32_t first = std::min(frames, kHistoryFrames - at);
    std::memcpy(history_.get() + size_t(at) * kChannels, samples, size_t(first) * kChannels * sizeof(float));
    std::memcpy(history_.get(), samples + size_t(first) * kChannels, size_t(frames - first) * kChannels * sizeof(float));
    historyFed_ += frames;
}

void sorvane_engine::clearTouch()
{
    // Nothing the old processor holds is heard any more: the best moment to take a new one.
    adoptIncoming(false);
    touch_->clear();
    historyFed_ = 0;
    crossfadeFrames_ = 0;
    if (pending_) {
        // Still waiting for room: it catches up from the new place.
        pending_->clear();
        pendingFed_ = 0;
    }
}

int sorvane_engine::freeRetireSlot() const
{
    // Only this thread fills the slots: one found free stays free.
    for (int slot = 0; slot < kRetireSlots; ++slot)
        if (!retiredTouch_[slot].load(std::memory_order_acquire))
            return slot;
    return -1;
}

void sorvane_engine::feedFromHistory(sorvane::Stretcher& st, uint64_t from, uint64_t n)
{
    while (n > 0) {
        const uint32_t at = uint32_t(from % kHistoryFrames);
        const uint32_t chunk = uint32_t(std::min<uint64_t>({n, kFeedFrames, kHistoryFrames - at}));
        st.putSamples(history_.get() + size_t(at) * kChannels, chunk);
        from += chunk;
        n -= chunk;
    }
}

bool sorvane_engine::adoptIncoming(bool fromHistory)
{
    sorvane::Stretcher* next = nullptr;
    if (incomingTouch_.load(std::memory_order_relaxed)) {
        // Room to hand back the one playing and a processor still catching up.
        int free = 0;
        for (const auto& s : retiredTouch_)
            free += s.load(std::memory_order_acquire) ? 0 : 1;
        if (free < (pending_ ? 2 : 1))
            return false;
        const int slot = freeRetireSlot();
        next = incomingTouch_.exchange(nullptr, std::memory_order_acq_rel);
        if (next && pending_) {
            retiredTouch_[slot].store(pending_, std::memory_order_release);
            pending_ = nullptr;
        }
    } else if (pending_ && !fromHistory) {
        // Nothing the one playing holds is heard any more: the one catching up takes over now.
        next = pending_;
        pending_ = nullptr;
    }
    if (!next)
        return false;
    const int slot = freeRetireSlot();
    if (slot < 0) {
        // No room to hand the old one back yet (the application has not
        // reaped): the one catching up waits for the next period.
        pending_ = next;
        return false;
    }
    next->setTempoPercent(tempoPercent_);
    next->clear();
    if (fromHistory) {
        // From where the old processor's listener is: its held input, as far
        // as kept, after some input before it whose output is dropped.
        const uint64_t held = std::min<uint64_t>({touch_->heldInputFrames(), historyFed_, kHistoryFrames});
        const uint64_t warm = std::min<uint64_t>(kWarmFrames, std::min<uint64_t>(historyFed_, kHistoryFrames) - held);
        if (next->costly()) {
            // Too much work for one period: it catches up over the next ones
            // while the old one plays on (advancePending).
            pending_ = next;
            pendingFed_ = historyFed_ - held - warm;
            return false;
        }
        next->dropOutput(uint64_t(double(warm) * next->outputPerInput() + 0.5));
        feedFromHistory(*next, historyFed_ - held - warm, held + warm);
        if (flushed_)
            next->flushWithoutAllocating();
        crossfadeFrames_ = touch_->receiveSamples(crossfade_.get(), kCrossfadeFrames);
    }
    retiredTouch_[slot].store(touch_.release(), std::memory_order_release);
    touch_.reset(next);
    clock_.rebase();
    return true;
}

void sorvane_engine::fadeSeamIn(float* out, uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to && seamFadeIn_ > 0; ++i, --seamFadeIn_) {
        const float g = float(kSeamFadeFrames - seamFadeIn_ + 1) / float(kSeamFadeFrames + 1);
        for (int c = 0; c < kChannels; ++c)
            out[size_t(i) * kChannels + c] *= g;
    }
}

void sorvane_engine::advancePending(uint32_t frameCount)
{
    if (!pending_)
        return;
    if (historyFed_ - pendingFed_ > kHistoryFrames) {
        // Fallen behind what is kept (not expected): it joins as a cheap one would.
        adoptIncomingPending();
        return;
    }
    // Three periods' worth per period, and a little: more than the one playing
    // takes up to tempo 200 %, so a high-quality pitch change is heard within
    // the control-latency targets, and little enough to leave the period its
    // time (the two together cost about four streams' worth then, for some
    // tens of milliseconds).
    const uint64_t budget = uint64_t(frameCount) * 3 + 256;
    const uint64_t n = std::min<uint64_t>(historyFed_ - pendingFed_, budget);
    feedFromHistory(*pending_, pendingFed_, n);
    pendingFed_ += n;
    // Its output so far stands for input the listener has heard: dropped, but
    // less than it holds beyond the one playing, so that it can join.
    const double opi = pending_->outputPerInput();
    const uint64_t old = touch_->heldInputFrames();
    const uint64_t held = pending_->heldInputFrames();
    if (held > old + kFeedFrames) {
        const uint64_t extra = uint64_t(double(held - old - kFeedFrames) * opi);
        pending_->dropOutput(std::min<uint64_t>(extra, pending_->numSamples()));
    }
    if (pendingFed_ != historyFed_)
        return;
    const int slot = freeRetireSlot();
    if (slot < 0)
        return;
    // Caught up: it plays on from where the listener is, crossfaded.
    const uint64_t now = pending_->heldInputFrames();
    if (now > old)
        pending_->dropOutput(uint64_t(double(now - old) * opi + 0.5));
    if (flushed_)
        pending_->flushWithoutAllocating();
    crossfadeFrames_ = touch_->receiveSamples(crossfade_.get(), kCrossfadeFrames);
    retiredTouch_[slot].store(touch_.release(), std::memory_order_release);
    touch_.reset(pending_);
    pending_ = nullptr;
    clock_.rebase();
}

void sorvane_engine::adoptIncomingPending()
{
    const int slot = freeRetireSlot();
    if (slot < 0)
        return;
    sorvane::Stretcher* next = pending_;
    pending_ = nullptr;
    next->clear();
    const uint64_t held = std::min<uint64_t>({touch_->heldInputFrames(), historyFed_, kHistoryFrames});
    feedFromHistory(*next, historyFed_ - held, held);
    if (flushed_)
        next->flushWithoutAllocating();
    crossfadeFrames_ = touch_->receiveSamples(crossfade_.get(), kCrossfadeFrames);
    retiredTouch_[slot].store(touch_.release(), std::memory_order_release);
    touch_.reset(next);
    clock_.rebase();
}

void sorvane_engine::releaseBlock()
{
    RingBlock* b = reader_.ring().front();
    if (b) {
        if (b->flags & RingBlock::kEnd)
            decoderEof_ = true;
        if (b->flags & RingBlock::kExhausted)
            exhausted_ = true;
        reader_.ring().pop();
    }
    offset_ = 0;
    wrapDone_ = false;
}

// The front block to feed from, after dropping blocks of streams that will
// not be heard and joining a new stream to what played before. Null: dry.
RingBlock* sorvane_engine::nextBlock()
{
    reader_.follow();
    FrameRing& ring = reader_.ring();
    for (;;) {
        RingBlock* b = ring.front();
        if (!b)
            return nullptr;
        const uint32_t gen = b->gen;
        if (SongReader::newer(minGen_.load(std::memory_order_acquire), gen)
            || SongReader::newer(reader_.floorGen(), gen) || SongReader::newer(reader_.pushedGen(), gen)) {
            ring.pop();
            offset_ = 0;
            wrapDone_ = false;
            continue;
        }
        // A new place starts once the reader has published its stream.
        if (gen != playGen_ && (b->flags & RingBlock::kHardStart) && SongReader::newer(gen, reader_.pushedGen()))
            return nullptr;
        if (gen != playGen_) {
            // A stream that restarts or continues the one playing joins it
            // where this thread is; a new place (a seek, an open) starts afresh.
            const bool joins = b->baseGen != 0 && b->baseGen == playGen_;
            const bool fresh = playGen_ == 0 || ((b->flags & RingBlock::kHardStart) && !joins);
            decoderEof_ = flushed_ = exhausted_ = false;
            offset_ = 0;
            skip_ = 0;
            wrapDone_ = false;
            if (fresh || (!(b->flags & RingBlock::kWrapBefore) && cursor_ < b->originFrame)) {
                clearTouch();
                clock_.reset(b->startFrame);
                cursor_ = b->startFrame;
            } else if (!(b->flags & RingBlock::kWrapBefore)) {
                // What was played from the old stream since the new one was
                // asked for is skipped.
                skip_ = cursor_ - b->originFrame;
            }
            playGen_ = gen;
        }
        if (skip_ > 0 && (b->flags & RingBlock::kWrapBefore) && offset_ == 0)
            skip_ = 0; // the new loop's end lies in what was played: wrap now
        if (skip_ > 0) {
            const uint64_t n = std::min<uint64_t>(skip_, b->frames - offset_);
            offset_ += uint32_t(n);
            skip_ -= n;
            if (offset_ >= b->frames) {
                releaseBlock();
                if (decoderEof_ || exhausted_)
                    return nullptr;
                continue;
            }
        }
        return b;
    }
}

void sorvane_engine::renderFrames(float* out, uint32_t frameCount)
{
    if (!timing_.load(std::memory_order_relaxed)) {
        renderPeriod(out, frameCount);
        return;
    }
    auto since = [](const timespec& a, const timespec& b) {
        return uint64_t(b.tv_sec - a.tv_sec) * 1000000000u + uint64_t(b.tv_nsec) - uint64_t(a.tv_nsec);
    };
    timespec t0{}, t1{}, c0{}, c1{};
    rusage r0{}, r1{};
    getrusage(RUSAGE_THREAD, &r0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    clock_gettime(CLOCK_MONOTONIC, &t0);
    renderPeriod(out, frameCount);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    getrusage(RUSAGE_THREAD, &r1);
    const uint64_t ns = since(t0, t1);
    const uint64_t cpuNs = since(c0, c1);
    const uint32_t rate = sampleRate_.load(std::memory_order_relaxed);
    const uint64_t periodNs = rate > 0 ? uint64_t(frameCount) * 1000000000u / rate : UINT64_MAX;
    const bool waited = r1.ru_nvcsw > r0.ru_nvcsw;
    const bool preempted = r1.ru_nivcsw > r0.ru_nivcsw;
    // Slow work shows on both clocks of a call that kept its CPU throughout.
    // The wall clock alone also counts time another thread ran instead; the
    // thread's CPU clock alone counts time the virtual machine's host took
    // the CPU away (this guest is not told of it), so it jumps now and then.
    const uint64_t workNs = std::min(ns, cpuNs);
    if (waited)
        waited_.fetch_add(1, std::memory_order_relaxed);
    if (ns > periodNs) {
        if (preempted)
            latePreempted_.fetch_add(1, std::memory_order_relaxed);
        else if (!waited && workNs > periodNs)
            lateWork_.fetch_add(1, std::memory_order_relaxed);
        else if (!waited)
            lateStolen_.fetch_add(1, std::memory_order_relaxed);
    }
    timedPeriods_.fetch_add(1, std::memory_order_relaxed);
    if (ns > worstRenderNs_.load(std::memory_order_relaxed))
        worstRenderNs_.store(ns, std::memory_order_relaxed);
    if (!waited && !preempted && workNs > worstWorkNs_.load(std::memory_order_relaxed))
        worstWorkNs_.store(workNs, std::memory_order_relaxed);
}

void sorvane_engine::setRenderTiming(bool on)
{
    timedPeriods_ = 0;
    lateWork_ = 0;
    latePreempted_ = 0;
    lateStolen_ = 0;
    waited_ = 0;
    worstRenderNs_ = 0;
    worstWorkNs_ = 0;
    timing_ = on;
}

sorvane_testing::RenderTiming sorvane_engine::renderTiming() const
{
    return {timedPeriods_.load(), lateWork_.load(),    latePreempted_.load(), lateStolen_.load(),
            waited_.load(),       worstRenderNs_.load(), worstWorkNs_.load()};
}

void sorvane_engine::renderPeriod(float* out, uint32_t frameCount)
{
    std::memset(out, 0, size_t(frameCount) * kChannels * sizeof(float));
    // The application holds the lock only to swap the song on open and close.
    std::unique_lock<std::mutex> lock(renderMutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // Heard as a dry period: counted as one.
        if (playing_ && fileOpen_)
            shortfalls_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!fileOpen_ || !touch_)
        return;
    RenderPathMark mark;

    uint32_t written = 0;
    uint32_t silent = 0; // of written: the gap between passes, no song time
    bool reachedEnd = false;
    if (playing_) {
        applyParamsIfChanged();
        // A seek, or a loop that jumps back, whose stream is not offered yet.
        const bool awaiting = SongReader::newer(minGen_.load(std::memory_order_acquire), playGen_)
                              || SongReader::newer(reader_.floorGen(), playGen_);
        if (awaiting) {
            clearTouch(); // a seek: what the processor holds of the old place is not heard
            gapLeft_ = 0;
            gapRampLeft_ = 0;
            seamFadeIn_ = 0;
        }
        const bool redirected = SongReader::newer(reader_.pushedGen(), playGen_);
        if (awaiting || redirected)
            decoderEof_ = flushed_ = exhausted_ = false;
        if (!awaiting && redirected) {
            // A loop change is joined now, not after the processor's queued
            // output (up to a whole stretch sequence). When it jumps to the loop
            // start, that output is of the place left behind: dropped, as a seek
            // drops it; the wrap itself is made below.
            RingBlock* b = nextBlock();
            if (b && (b->flags & RingBlock::kWrapBefore) && offset_ == 0 && !wrapDone_)
                clearTouch();
        }
        // A new pitch: the processor built for it plays on from this period,
        // or, a costly one, once it has caught up.
        adoptIncoming(true);
        advancePending(frameCount);
        bool dry = false;
        for (int budget = 64; written < frameCount && budget-- > 0;) {
            if (gapLeft_ > 0) {
                // Silence but for the settling at its start.
                const uint32_t n = uint32_t(std::min<uint64_t>(gapLeft_, frameCount - written));
                for (uint32_t i = written; i < written + n && gapRampLeft_ > 0; ++i, --gapRampLeft_) {
                    const float g = float(gapRampLeft_ - 1) / float(gapRamp_);
                    for (int c = 0; c < kChannels; ++c)
                        out[size_t(i) * kChannels + c] = tail_[c] * g;
                }
                written += n;
                silent += n;
                gapLeft_ -= n;
                continue;
            }
            if (touch_->numSamples() > 0) {
                const uint32_t from = written;
                written += touch_->receiveSamples(out + size_t(written) * kChannels, frameCount - written);
                if (seamFadeIn_ > 0)
                    fadeSeamIn(out, from, written);
                continue;
            }
            if (decoderEof_) {
                if (!flushed_) {
                    touch_->flushWithoutAllocating();
                    flushed_ = true;
                    continue;
                }
                reachedEnd = true;
                break;
            }
            if (exhausted_)
                break;
            RingBlock* b = nextBlock();
            if (!b) {
                dry = !decoderEof_ && !exhausted_;
                if (!dry)
                    continue;
                break;
            }
            if ((b->flags & RingBlock::kWrapBefore) && offset_ == 0 && !wrapDone_) {
                // The loop end: what the processor holds from before it is dropped.
                wrapDone_ = true;
                clearTouch();
                cursor_ = b->startFrame;
                clock_.reset(cursor_);
                pushEvent(SORVANE_EVENT_LOOP_WRAPPED);
                const int64_t gapMs = gapMs_.load(std::memory_order_relaxed);
                if (gapMs > 0) {
                    gapLeft_ = uint64_t(gapMs) * sampleRate_.load(std::memory_order_relaxed) / 1000;
                    // The pass may have ended in an earlier period: the gap starts by
                    // settling from the last frame given, so the edge is no step.
                    if (written > 0)
                        std::memcpy(tail_, out + size_t(written - 1) * kChannels, sizeof tail_);
                    gapRamp_ = uint32_t(std::min<uint64_t>(kSeamFadeFrames, gapLeft_));
                    gapRampLeft_ = gapRamp_;
                    seamFadeIn_ = kSeamFadeFrames;
                }
                continue;
            }
            const uint32_t n = std::min(b->frames - offset_, kFeedFrames);
            if (n > 0) {
                feedTouch(b->samples + size_t(offset_) * kChannels, n);
                offset_ += n;
                cursor_ = b->startFrame + offset_;
            }
            if (offset_ >= b->frames)
                releaseBlock();
        }
        if (crossfadeFrames_ > 0) {
            const uint32_t m = std::min(crossfadeFrames_, written);
            for (uint32_t i = 0; i < m; ++i) {
                // Raised cosine: its slope starts and ends at 0, so two
                // processors a little out of phase join without a corner.
                const float w = 0.5f - 0.5f * std::cos(float(M_PI) * float(i + 1) / float(m + 1));
                for (int c = 0; c < kChannels; ++c) {
                    float& s = out[size_t(i) * kChannels + c];
                    s = crossfade_[size_t(i) * kChannels + c] * (1.0f - w) + s * w;
                }
            }
            crossfadeFrames_ = 0;
        }
        if (written > 0)
            std::memcpy(tail_, out + size_t(written - 1) * kChannels, sizeof tail_);
        if (decoderEof_ && flushed_ && touch_->numSamples() == 0 && written < frameCount)
            reachedEnd = true;
        if (dry && written < frameCount && !awaiting)
            shortfalls_.fetch_add(1, std::memory_order_relaxed);
        reader_.publishConsumed(playGen_, cursor_);
    }
    const uint64_t queued = playing_ ? output_.queuedFrames() : 0;
    clock_.advance(written, touch_->outputPerInput(), queued, cursor_, lengthFrames_, silent);
    playedGen_.store(playGen_, std::memory_order_release);
    lock.unlock();

    afterPeriod(reachedEnd, written, frameCount, out);
}

void sorvane_engine::afterPeriod(bool reachedEnd, uint32_t written, uint32_t frameCount, float* out)
{
    if (!playing_)
        return;
    // Song-end fade. A file without a declared length would read as "0 ms left"
    // from the very start, so it only fades at the end of its data.
    if (fadeOutEnabled_ && fade_.direction() >= 0 && !hasLoop()) {
        const int64_t duration = durationMs();
        const int64_t remaining = duration - positionMs();
        if (duration > 0 && remaining >= 0 && remaining <= kSongEndLeadMs)
            fade_.beginOut(FadeRamp::End);
    }
    if (reachedEnd && fade_.fadingOut()) {
        // A fade under way finishes with its own action: a pause or a stop
        // that reaches the end of the data reports no end.
        reachedEnd = false;
    } else if (reachedEnd && fadeOutEnabled_ && fade_.gain() > FadeRamp::kSilentGain) {
        fade_.beginOut(FadeRamp::End);
        reachedEnd = false;
    }

    fade_.apply(out, written, frameCount, volume_, sampleRate_);

    if (fade_.reachedSilence() && !fade_.takeCompletePending()) {
        // Nothing more is rendered until the application has acted on it.
        playing_ = false;
        pushEvent(kEvtFadeComplete);
        return;
    }
    if (reachedEnd && !fade_.reachedSilence() && !endNotified_.exchange(true)) {
        playing_ = false;
        pushEvent(SORVANE_EVENT_ENDED);
    }
}
