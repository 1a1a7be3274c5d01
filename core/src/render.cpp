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
    // The tempo changes here, and a pitch in the high quality; a pitch change
    // in the standard one (which makes the processor allocate) arrives as a
    // new processor built by the application thread.
    const int tempo = tempoPercent_, semitones = pitchSemiTones_, cents = pitchCents_;
    sorvane::Stretcher& touch = *stretch_.touch;
    // The standard processor would take a new tempo only from its next
    // stretch sequence, after the output it made already (up to some 70 ms):
    // it starts again from where the listener is. Not while a pass's tail
    // plays: the crossfade would fall on the tail.
    if (!touch.costly() && std::fabs(touch.outputPerInput() * tempo / 100.0 - 1.0) > 1e-9 && !inTail()) {
        if (gap_.active() && stretch_.historyFed <= kHistoryFrames)
            restartUnheard(tempo);
        else
            restartAtTempo(tempo);
    }
    for (sorvane::Stretcher* st : {stretch_.touch.get(), stretch_.pending, stretch_.spare.get()}) {
        if (st) {
            st->setTempoPercent(tempo);
            st->setPitchLive(semitones, cents);
        }
    }
    // The tail of a pass keeps its tempo: its length was counted with it.
    if (tail_.of)
        tail_.of->setPitchLive(semitones, cents);
    // The input-to-output ratio changed: count on from here with the new one.
    clock_.rebase();
}

void sorvane_engine::restartAtTempo(int tempo)
{
    // As a handover to a new processor (adoptIncoming), with this one: fed
    // what it holds unheard, after some input whose output is dropped, and
    // crossfaded from its own next frames at the old tempo.
    fillForCrossfade();
    sorvane::Stretcher& touch = *stretch_.touch;
    const uint64_t kept = std::min<uint64_t>(stretch_.historyFed, kHistoryFrames);
    const uint64_t held = std::min<uint64_t>(touch.heldInputFrames(), kept);
    const uint64_t warm = std::min<uint64_t>(kWarmFrames, kept - held);
    join_.setHandover(touch.receiveSamples(join_.handoverBuffer(), kCrossfadeFrames));
    touch.clear();
    touch.setTempoPercent(tempo);
    touch.dropOutput(uint64_t(double(warm) * touch.outputPerInput() + 0.5));
    feedFromHistory(touch, stretch_.historyFed - held - warm, held + warm);
    if (in_.flushed)
        touch.flushWithoutAllocating();
}

void sorvane_engine::restartUnheard(int tempo)
{
    // In the gap before a pass nothing of the processor has been heard: it
    // starts the pass again at the new tempo, with nothing to crossfade from
    // and nothing to drop, as if the tempo had been set before the pass.
    sorvane::Stretcher& touch = *stretch_.touch;
    touch.clear();
    touch.setTempoPercent(tempo);
    feedFromHistory(touch, 0, stretch_.historyFed);
    if (in_.flushed)
        touch.flushWithoutAllocating();
}

void sorvane_engine::feedTouch(const float* samples, uint32_t frames)
{
    stretch_.touch->putSamples(samples, frames);
    // Kept for a processor that takes over mid-stream.
    const uint32_t at = uint32_t(stretch_.historyFed % kHistoryFrames);
    const uint32_t first = std::min(frames, kHistoryFrames - at);
    std::memcpy(stretch_.history.get() + size_t(at) * kChannels, samples, size_t(first) * kChannels * sizeof(float));
    std::memcpy(stretch_.history.get(), samples + size_t(first) * kChannels, size_t(frames - first) * kChannels * sizeof(float));
    stretch_.historyFed += frames;
}

void sorvane_engine::clearTouch()
{
    // A pass's tail is of the place left behind too.
    if (inTail())
        endPassTail();
    join_.dropJoin();
    // Nothing the old processor holds is heard any more: the best moment to take a new one.
    adoptIncoming(false);
    stretch_.touch->clear();
    stretch_.historyFed = 0;
    join_.setHandover(0);
    if (stretch_.pending) {
        // Still waiting for room: it catches up from the new place.
        stretch_.pending->clear();
        stretch_.pendingFed = 0;
    }
}

uint32_t sorvane_engine::feedBudget(uint32_t frameCount) const
{
    // Four periods' worth: more than a period needs at the fastest tempo, and
    // about what the costly processor's windows bunch into one period anyway.
    // Filling it from empty (4000 to 7000 frames, 3 to 5 ms of work) in one
    // period would make a 256-frame period miss its deadline beside the
    // output's own threads.
    return stretch_.touch->costly() ? std::max(1024u, frameCount * 4) : UINT32_MAX;
}

uint32_t sorvane_engine::feedFromRing(uint32_t maxFrames)
{
    if (in_.decoderEof || in_.exhausted)
        return 0;
    RingBlock* b = nextBlock();
    if (!b || ((b->flags & RingBlock::kWrapBefore) && in_.offset == 0 && !in_.wrapDone))
        return 0;
    const uint32_t n = std::min(b->frames - in_.offset, maxFrames);
    if (n > 0) {
        feedTouch(b->samples + size_t(in_.offset) * kChannels, n);
        in_.offset += n;
        in_.cursor = b->startFrame + in_.offset;
    }
    if (in_.offset >= b->frames)
        releaseBlock();
    return n;
}

void sorvane_engine::fillForCrossfade()
{
    // Fed just in time, the one playing may hold no output at a period's
    // end; the crossfade needs its next frames. Only from the stream playing:
    // a new one is joined by nextBlock, which may clear the processor.
    const uint32_t chunk = stretch_.touch->costly() ? kCostlyFeedFrames : kFeedFrames;
    for (int i = 0; i < 32 && stretch_.touch->numSamples() < kCrossfadeFrames; ++i) {
        const RingBlock* b = reader_.ring().front();
        if (!b || b->gen != playGen_ || feedFromRing(chunk) == 0)
            break;
    }
}

bool sorvane_engine::retire(sorvane::Stretcher* st)
{
    const int slot = freeRetireSlot();
    if (slot < 0)
        return false;
    retiredTouch_[slot].store(st, std::memory_order_release);
    return true;
}

void sorvane_engine::adoptIncomingSpare()
{
    if (!incomingSpare_.load(std::memory_order_relaxed) || (stretch_.spare && freeRetireSlot() < 0))
        return;
    sorvane::Stretcher* next = incomingSpare_.exchange(nullptr, std::memory_order_acq_rel);
    if (!next)
        return;
    if (stretch_.spare)
        retire(stretch_.spare.release());
    next->setTempoPercent(tempoPercent_);
    next->setPitchLive(pitchSemiTones_, pitchCents_);
    next->clear();
    stretch_.spare.reset(next);
}

bool sorvane_engine::inTail() const
{
    return tail_.at < tail_.len || (tail_.of && tail_.silence != UINT64_MAX);
}

bool sorvane_engine::beginPassTail()
{
    if (inTail() || tail_.of || stretch_.touch->owedFrames() == 0)
        return false;
    tail_.cursor = in_.cursor;
    tail_.ratio = stretch_.touch->outputPerInput();
    if (!stretch_.touch->costly()) {
        // Cheap to push out at once: the tail goes into a buffer and the same
        // processor starts the next pass.
        const uint64_t owed = std::min<uint64_t>(stretch_.touch->owedFrames(), kHistoryFrames - kPassJoinFrames);
        const uint32_t ringOut = gapMs_.load(std::memory_order_relaxed) > 0 ? 0 : kPassJoinFrames;
        for (int i = 0; stretch_.touch->numSamples() < owed + ringOut && i < 256; ++i)
            stretch_.touch->putSilence(512);
        uint32_t n = stretch_.touch->receiveSamples(tail_.buf.get(), uint32_t(std::min<uint64_t>(owed, stretch_.touch->numSamples())));
        // The standard processor's splices let its output run up to a
        // sequence ahead of the input: what it owes may end in the silence
        // that pushed it out, which would be heard as a gap at the join.
        // Only silence beyond what the song itself has before B is cut: a
        // section ending in a rest keeps its full length.
        const uint64_t most = uint64_t(0.03 * sampleRate_.load(std::memory_order_relaxed) * tail_.ratio);
        const auto silent = [](const float* f) { return std::fabs(f[0]) <= 1e-6f && std::fabs(f[1]) <= 1e-6f; };
        uint64_t quietOut = 0;
        while (quietOut < n && silent(tail_.buf.get() + size_t(n - 1 - quietOut) * kChannels))
            ++quietOut;
        const uint64_t kept = std::min<uint64_t>(stretch_.historyFed, kHistoryFrames);
        const uint64_t enough = uint64_t(double(quietOut) / std::max(tail_.ratio, 1e-3)) + 1;
        uint64_t quietIn = 0;
        while (quietIn < kept && quietIn < enough &&
               silent(stretch_.history.get() + size_t((stretch_.historyFed - 1 - quietIn) % kHistoryFrames) * kChannels))
            ++quietIn;
        const uint64_t songQuiet = uint64_t(double(quietIn) * tail_.ratio + 0.5);
        n -= uint32_t(std::min(most, quietOut > songQuiet ? quietOut - songQuiet : 0));
        // What follows B (the stretcher ringing out into silence) is
        // crossfaded with the next pass's start.
        tail_.keep = stretch_.touch->receiveSamples(tail_.buf.get() + size_t(n) * kChannels, ringOut);
        clearTouch();
        tail_.len = n + tail_.keep;
        tail_.at = 0;
        return true;
    }
    // Costly: the next pass starts in another processor while this one is
    // fed silence as the periods need its output, so no period does much more work.
    sorvane::Stretcher* next = nullptr;
    if (stretch_.pending) {
        next = stretch_.pending;
        stretch_.pending = nullptr;
    } else if (incomingTouch_.load(std::memory_order_relaxed)) {
        next = incomingTouch_.exchange(nullptr, std::memory_order_acq_rel);
    }
    if (next)
        adoptIncomingSpare();
    else if (stretch_.spare)
        next = stretch_.spare.release();
    if (!next)
        return false;
    next->setTempoPercent(tempoPercent_);
    next->setPitchLive(pitchSemiTones_, pitchCents_);
    next->clear();
    tail_.of = std::move(stretch_.touch);
    stretch_.touch.reset(next);
    tail_.silence = 0;
    stretch_.historyFed = 0;
    join_.setHandover(0);
    return true;
}

bool sorvane_engine::playPassTail(float* out, uint32_t& written, uint32_t frameCount)
{
    // The tail plays through to B. Without a gap, what follows (the
    // stretcher ringing out) is crossfaded with the next pass's first
    // frames; with one, the tail fades out.
    const bool gap = gapMs_.load(std::memory_order_relaxed) > 0;
    if (tail_.at < tail_.len) {
        const uint32_t left = tail_.len - tail_.at;
        const uint32_t n = std::min(left - std::min(left, tail_.keep), frameCount - written);
        std::memcpy(out + size_t(written) * kChannels, tail_.buf.get() + size_t(tail_.at) * kChannels,
                    size_t(n) * kChannels * sizeof(float));
        if (gap)
            fadePassOut(out, written, written + n, left);
        written += n;
        tail_.at += n;
        if (tail_.len - tail_.at > tail_.keep)
            return false;
        const uint32_t keep = tail_.len - tail_.at;
        std::memcpy(join_.joinBuffer(), tail_.buf.get() + size_t(tail_.at) * kChannels,
                    size_t(keep) * kChannels * sizeof(float));
        join_.setJoin(keep);
        tail_.at = tail_.len = tail_.keep = 0;
        return true;
    }
    for (int budget = 64; budget-- > 0;) {
        const uint64_t owed = tail_.of->owedFrames();
        // Silence pushes the held frames out; bounded, should a processor give less than it owes.
        const uint64_t want = owed > 0 ? std::min<uint64_t>(owed, frameCount - written) : (gap ? 0 : kPassJoinFrames);
        if (tail_.silence > kHistoryFrames || (owed == 0 && want == 0)) {
            endPassTail();
            return true;
        }
        if (owed > 0 && written >= frameCount)
            return false;
        if (tail_.of->numSamples() < want) {
            tail_.of->putSilence(kCostlyFeedFrames);
            tail_.silence += kCostlyFeedFrames;
            continue;
        }
        if (owed == 0) {
            join_.setJoin(tail_.of->receiveSamples(join_.joinBuffer(), uint32_t(want)));
            endPassTail();
            return true;
        }
        const uint32_t got = tail_.of->receiveSamples(out + size_t(written) * kChannels, uint32_t(want));
        if (gap)
            fadePassOut(out, written, written + got, owed);
        written += got;
    }
    return false;
}

void sorvane_engine::endPassTail()
{
    tail_.at = tail_.len = tail_.keep = 0;
    if (!tail_.of)
        return;
    if (!stretch_.spare) {
        tail_.of->setTempoPercent(tempoPercent_);
        tail_.of->setPitchLive(pitchSemiTones_, pitchCents_);
        tail_.of->clear();
        stretch_.spare = std::move(tail_.of);
    } else if (retire(tail_.of.get())) {
        (void)tail_.of.release();
    } else {
        // No slot to hand it back yet: it waits, silent, for a later period.
        tail_.silence = UINT64_MAX;
    }
}

void sorvane_engine::fadePassOut(float* out, uint32_t from, uint32_t to, uint64_t left)
{
    for (uint32_t i = from; i < to; ++i, --left) {
        if (left > kPassJoinFrames)
            continue;
        const float g = sorvane::render::riseAt(uint32_t(left), kPassJoinFrames);
        for (int c = 0; c < kChannels; ++c)
            out[size_t(i) * kChannels + c] *= g;
    }
}

void sorvane_engine::startPass(float* out, uint32_t written)
{
    clock_.reset(tail_.nextStart);
    pushEvent(SORVANE_EVENT_LOOP_WRAPPED);
    const int64_t gapMs = gapMs_.load(std::memory_order_relaxed);
    if (gapMs > 0) {
        // The pass may have ended in an earlier period: then the gap settles
        // from the last frame of that one.
        gap_.noteLastFrame(out, written);
        gap_.start(uint64_t(gapMs) * sampleRate_.load(std::memory_order_relaxed) / 1000);
        join_.startAfterGap();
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
        st.putSamples(stretch_.history.get() + size_t(at) * kChannels, chunk);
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
        // and the spare that comes with it.
        if (free < (stretch_.pending ? 3 : 2))
            return false;
        const int slot = freeRetireSlot();
        next = incomingTouch_.exchange(nullptr, std::memory_order_acq_rel);
        if (next && stretch_.pending) {
            retiredTouch_[slot].store(stretch_.pending, std::memory_order_release);
            stretch_.pending = nullptr;
        }
    } else if (stretch_.pending && !fromHistory) {
        // Nothing the one playing holds is heard any more: the one catching up takes over now.
        next = stretch_.pending;
        stretch_.pending = nullptr;
    }
    if (!next)
        return false;
    const int slot = freeRetireSlot();
    if (slot < 0) {
        // No room to hand the old one back yet (the application has not
        // reaped): the one catching up waits for the next period.
        stretch_.pending = next;
        return false;
    }
    next->setTempoPercent(tempoPercent_);
    next->setPitchLive(pitchSemiTones_, pitchCents_);
    next->clear();
    if (fromHistory) {
        if (!next->costly())
            fillForCrossfade();
        // From where the old processor's listener is: its held input, as far
        // as kept, after some input before it whose output is dropped.
        const uint64_t held = std::min<uint64_t>({stretch_.touch->heldInputFrames(), stretch_.historyFed, kHistoryFrames});
        const uint64_t warm = std::min<uint64_t>(kWarmFrames, std::min<uint64_t>(stretch_.historyFed, kHistoryFrames) - held);
        if (next->costly()) {
            // Too much work for one period: it catches up over the next ones
            // while the old one plays on (advancePending).
            stretch_.pending = next;
            stretch_.pendingFed = stretch_.historyFed - held - warm;
            return false;
        }
        next->dropOutput(uint64_t(double(warm) * next->outputPerInput() + 0.5));
        feedFromHistory(*next, stretch_.historyFed - held - warm, held + warm);
        if (in_.flushed)
            next->flushWithoutAllocating();
        join_.setHandover(stretch_.touch->receiveSamples(join_.handoverBuffer(), kCrossfadeFrames));
    }
    retiredTouch_[slot].store(stretch_.touch.release(), std::memory_order_release);
    stretch_.touch.reset(next);
    adoptIncomingSpare();
    clock_.rebase();
    return true;
}

void sorvane_engine::advancePending(uint32_t frameCount)
{
    if (!stretch_.pending)
        return;
    if (stretch_.historyFed - stretch_.pendingFed > kHistoryFrames) {
        // Fallen behind what is kept (not expected): it joins as a cheap one would.
        adoptIncomingPending();
        return;
    }
    // Three periods' worth per period, and a little: more than the one playing
    // takes up to tempo 200 %, so a switch to the high quality is heard within
    // the control-latency targets, and little enough to leave the period its
    // time (the two together cost about four streams' worth then, for some
    // tens of milliseconds; a pitch change no longer needs this).
    const uint64_t budget = uint64_t(frameCount) * 3 + 256;
    if (stretch_.historyFed - stretch_.pendingFed <= budget)
        fillForCrossfade(); // it joins this period if it can
    const uint64_t n = std::min<uint64_t>(stretch_.historyFed - stretch_.pendingFed, budget);
    feedFromHistory(*stretch_.pending, stretch_.pendingFed, n);
    stretch_.pendingFed += n;
    // Its output so far stands for input the listener has heard: dropped, but
    // less than it holds beyond the one playing, so that it can join.
    const double opi = stretch_.pending->outputPerInput();
    const uint64_t old = stretch_.touch->heldInputFrames();
    const uint64_t held = stretch_.pending->heldInputFrames();
    if (held > old + kFeedFrames) {
        const uint64_t extra = uint64_t(double(held - old - kFeedFrames) * opi);
        stretch_.pending->dropOutput(std::min<uint64_t>(extra, stretch_.pending->numSamples()));
    }
    if (stretch_.pendingFed != stretch_.historyFed)
        return;
    const int slot = freeRetireSlot();
    if (slot < 0)
        return;
    // Caught up: it plays on from where the listener is, crossfaded.
    const uint64_t now = stretch_.pending->heldInputFrames();
    if (now > old)
        stretch_.pending->dropOutput(uint64_t(double(now - old) * opi + 0.5));
    if (in_.flushed)
        stretch_.pending->flushWithoutAllocating();
    join_.setHandover(stretch_.touch->receiveSamples(join_.handoverBuffer(), kCrossfadeFrames));
    retiredTouch_[slot].store(stretch_.touch.release(), std::memory_order_release);
    stretch_.touch.reset(stretch_.pending);
    stretch_.pending = nullptr;
    adoptIncomingSpare();
    clock_.rebase();
}

void sorvane_engine::adoptIncomingPending()
{
    const int slot = freeRetireSlot();
    if (slot < 0)
        return;
    sorvane::Stretcher* next = stretch_.pending;
    stretch_.pending = nullptr;
    next->clear();
    fillForCrossfade();
    const uint64_t held = std::min<uint64_t>({stretch_.touch->heldInputFrames(), stretch_.historyFed, kHistoryFrames});
    feedFromHistory(*next, stretch_.historyFed - held, held);
    if (in_.flushed)
        next->flushWithoutAllocating();
    join_.setHandover(stretch_.touch->receiveSamples(join_.handoverBuffer(), kCrossfadeFrames));
    retiredTouch_[slot].store(stretch_.touch.release(), std::memory_order_release);
    stretch_.touch.reset(next);
    adoptIncomingSpare();
    clock_.rebase();
}

void sorvane_engine::releaseBlock()
{
    RingBlock* b = reader_.ring().front();
    if (b) {
        if (b->flags & RingBlock::kEnd)
            in_.decoderEof = true;
        if (b->flags & RingBlock::kExhausted)
            in_.exhausted = true;
        reader_.ring().pop();
    }
    in_.offset = 0;
    in_.wrapDone = false;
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
            in_.offset = 0;
            in_.wrapDone = false;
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
            in_.decoderEof = in_.flushed = in_.exhausted = false;
            in_.offset = 0;
            in_.skip = 0;
            in_.wrapDone = false;
            if (fresh || (!(b->flags & RingBlock::kWrapBefore) && in_.cursor < b->originFrame)) {
                clearTouch();
                clock_.reset(b->startFrame);
                in_.cursor = b->startFrame;
            } else if (!(b->flags & RingBlock::kWrapBefore)) {
                // What was played from the old stream since the new one was
                // asked for is skipped.
                in_.skip = in_.cursor - b->originFrame;
            }
            playGen_ = gen;
        }
        if (in_.skip > 0 && (b->flags & RingBlock::kWrapBefore) && in_.offset == 0)
            in_.skip = 0; // the new loop's end lies in what was played: wrap now
        if (in_.skip > 0) {
            const uint64_t n = std::min<uint64_t>(in_.skip, b->frames - in_.offset);
            in_.offset += uint32_t(n);
            in_.skip -= n;
            if (in_.offset >= b->frames) {
                releaseBlock();
                if (in_.decoderEof || in_.exhausted)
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

bool sorvane_engine::beginPeriod(uint32_t frameCount)
{
    applyParamsIfChanged();
    // A seek, or a loop that jumps back, whose stream is not offered yet.
    const bool awaiting = SongReader::newer(minGen_.load(std::memory_order_acquire), playGen_)
                          || SongReader::newer(reader_.floorGen(), playGen_);
    if (awaiting) {
        clearTouch(); // a seek: what the processor holds of the old place is not heard
        gap_.cancel();
        join_.dropSeamFade();
    }
    const bool redirected = SongReader::newer(reader_.pushedGen(), playGen_);
    if (awaiting || redirected)
        in_.decoderEof = in_.flushed = in_.exhausted = false;
    if (!awaiting && redirected) {
        // A loop change is joined now, not after the processor's queued
        // output (up to a whole stretch sequence). When it jumps to the loop
        // start, that output is of the place left behind: dropped, as a seek
        // drops it; the wrap itself is made below.
        RingBlock* b = nextBlock();
        if (b && (b->flags & RingBlock::kWrapBefore) && in_.offset == 0 && !in_.wrapDone)
            clearTouch();
    }
    // A new pitch: the processor built for it plays on from this period,
    // or, a costly one, once it has caught up. Not while a pass's tail
    // plays: the crossfade would fall on the tail.
    if (!inTail()) {
        adoptIncoming(true);
        advancePending(frameCount);
    }
    return awaiting;
}

void sorvane_engine::producePeriod(Period& p)
{
    const uint32_t dryBudget = feedBudget(p.frameCount);
    const uint32_t chunk = stretch_.touch->costly() ? kCostlyFeedFrames : kFeedFrames;
    if (tail_.of && tail_.silence == UINT64_MAX)
        endPassTail();
    if (tail_.of && inTail()) {
        // The next pass fills its processor while the tail plays, so that it starts on time.
        for (uint32_t fed = 0, n = 1; n > 0 && stretch_.touch->numSamples() == 0 && fed < dryBudget; fed += n)
            n = feedFromRing(chunk);
    }
    for (int budget = 64; p.written < p.frameCount && budget-- > 0;) {
        if (!produceStep(p, dryBudget, chunk))
            break;
    }
}

bool sorvane_engine::produceStep(Period& p, uint32_t dryBudget, uint32_t chunk)
{
    // Pass sequencing: the tail of the pass before a wrap, then the gap.
    if (inTail()) {
        if (!playPassTail(p.out, p.written, p.frameCount))
            return false;
        startPass(p.out, p.written);
        p.passFrom = p.written;
        return true;
    }
    if (gap_.active()) {
        const uint32_t n = gap_.render(p.out, p.written, p.frameCount);
        p.written += n;
        p.silent += n;
        return true;
    }
    // Stretching: the processor's output, joined to what came before.
    if (stretch_.touch->numSamples() > 0) {
        const uint32_t from = p.written;
        p.written += stretch_.touch->receiveSamples(p.out + size_t(p.written) * kChannels, p.frameCount - p.written);
        join_.shape(p.out, from, p.written);
        p.fedDry = 0;
        return true;
    }
    if (in_.decoderEof) {
        if (!in_.flushed) {
            stretch_.touch->flushWithoutAllocating();
            in_.flushed = true;
            return true;
        }
        p.reachedEnd = true;
        return false;
    }
    if (in_.exhausted)
        return false;
    // A costly processor being filled (after a seek) spreads the work
    // over a few periods rather than miss this one's deadline.
    if (p.fedDry >= dryBudget)
        return false;
    RingBlock* b = nextBlock();
    if (!b) {
        p.dry = !in_.decoderEof && !in_.exhausted;
        return !p.dry;
    }
    if ((b->flags & RingBlock::kWrapBefore) && in_.offset == 0 && !in_.wrapDone) {
        wrapPass(p, b);
        return true;
    }
    const uint32_t n = std::min(b->frames - in_.offset, chunk);
    if (n > 0) {
        feedTouch(b->samples + size_t(in_.offset) * kChannels, n);
        in_.offset += n;
        in_.cursor = b->startFrame + in_.offset;
        p.fedDry += n;
    }
    if (in_.offset >= b->frames)
        releaseBlock();
    return true;
}

void sorvane_engine::wrapPass(Period& p, const RingBlock* b)
{
    // The loop end: the pass plays out what its processor holds up to it
    // while the next one starts in the spare.
    in_.wrapDone = true;
    const bool tail = beginPassTail();
    if (!tail)
        clearTouch(); // no spare to start it in: the held part is dropped
    in_.cursor = b->startFrame;
    tail_.nextStart = in_.cursor;
    if (!tail) {
        startPass(p.out, p.written);
        p.passFrom = p.written;
    }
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
    if (!fileOpen_ || !stretch_.touch)
        return;
    RenderPathMark mark;

    // One period through the stages: pass sequencing and stretching (which
    // feed each other), joining, effects; fades and gain come after the lock.
    Period p{out, frameCount};
    if (playing_) {
        const bool awaiting = beginPeriod(frameCount);
        producePeriod(p);
        join_.finishHandover(out, p.written);
        gap_.noteLastFrame(out, p.written);
        effects_.process(out, p.written);
        if (in_.decoderEof && in_.flushed && stretch_.touch->numSamples() == 0 && p.written < frameCount)
            p.reachedEnd = true;
        if (p.dry && p.written < frameCount && !awaiting)
            shortfalls_.fetch_add(1, std::memory_order_relaxed);
        reader_.publishConsumed(playGen_, in_.cursor);
    }
    const uint64_t queued = playing_ ? output_.queuedFrames() : 0;
    // While a pass's tail plays, the position runs on to the loop end.
    const bool tail = inTail();
    clock_.advance(p.written - p.passFrom, tail ? tail_.ratio : stretch_.touch->outputPerInput(), queued,
                   tail ? tail_.cursor : in_.cursor, lengthFrames_, p.silent);
    playedGen_.store(playGen_, std::memory_order_release);
    lock.unlock();

    afterPeriod(p.reachedEnd, p.written, frameCount, out);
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
