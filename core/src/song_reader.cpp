#include "song_reader.h"

#include "ff_pcm.h"

#include <algorithm>
#include <chrono>

namespace {
// How often an idle reader looks at the ring for room without being woken.
constexpr auto kRefillInterval = std::chrono::milliseconds(2);
}

SongReader::SongReader(size_t ringBlocks)
    : rings_{FrameRing(ringBlocks), FrameRing(ringBlocks)}, thread_([this] { run(); })
{
}

void SongReader::follow()
{
    // Everything in the ring read now is older than either: nothing in it
    // is heard once the newer stream lies in the other ring.
    const uint64_t pushed = pushed_.load(std::memory_order_acquire);
    const uint64_t floor = floor_.load(std::memory_order_acquire);
    const int target = int((newer(uint32_t(floor), uint32_t(pushed)) ? floor : pushed) >> 32);
    const int current = readRing_.load(std::memory_order_relaxed);
    if (target == current)
        return;
    FrameRing& left = rings_[current];
    while (left.front())
        left.pop();
    // Published only once the ring left behind is empty: the reader may then write a new stream into it.
    readRing_.store(target, std::memory_order_release);
}

SongReader::~SongReader()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

uint32_t SongReader::post(Kind kind, uint64_t frame)
{
    uint32_t gen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gen = ++gen_;
        // A redirect never replaces a seek or a load still waiting: they start
        // their stream under the new loop anyway.
        if (kind == Kind::Redirect && pending_ != Kind::None) {
        } else if (kind == Kind::Seek && pending_ == Kind::Load) {
            pendingFrame_ = frame;
        } else {
            pending_ = kind;
            pendingFrame_ = frame;
        }
    }
    wake_.notify_all();
    return gen;
}

uint32_t SongReader::load(std::unique_ptr<FfPcm> pcm)
{
    std::unique_ptr<FfPcm> replaced;
    uint32_t gen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        replaced = std::move(pendingPcm_);
        pendingPcm_ = std::move(pcm);
        gen = ++gen_;
        pending_ = Kind::Load;
        pendingFrame_ = 0;
        loopA_ = loopB_ = loopRestart_ = 0;
    }
    wake_.notify_all();
    return gen;
}

uint32_t SongReader::seek(uint64_t frame) { return post(Kind::Seek, frame); }

void SongReader::setLoop(uint64_t a, uint64_t b, uint64_t restart)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (a >= b)
            a = b = restart = 0;
        restart = std::min(restart, a);
        if (a == loopA_ && b == loopB_ && restart == loopRestart_)
            return;
        loopA_ = a;
        loopB_ = b;
        loopRestart_ = restart;
    }
    post(Kind::Redirect, 0);
}

bool SongReader::settled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_ == Kind::None && !busy_
           && (!producing_ || writeRing().freeBlocks() == 0 || (paced_ && credits_ == 0));
}

void SongReader::kick() { wake_.notify_all(); }

void SongReader::setReadStall(int everyNth, int ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stallEvery_ = everyNth;
    stallMs_ = ms;
}

void SongReader::setPacing(bool on, int stallEvery, int stallPeriods)
{
    std::lock_guard<std::mutex> lock(mutex_);
    paced_ = on;
    credits_ = 0;
    pacedStallEvery_ = stallEvery;
    pacedStallPeriods_ = stallPeriods;
    stallLeft_ = 0;
    pacedReads_ = 0;
}

void SongReader::grantReads(int blocks)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // What a period leaves unread is not carried over.
        if (stallLeft_ > 0) {
            --stallLeft_;
            credits_ = 0;
        } else {
            credits_ = blocks;
        }
    }
    wake_.notify_all();
}

void SongReader::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (pending_ != Kind::None) {
            const Kind kind = pending_;
            const uint64_t frame = pendingFrame_;
            const uint32_t gen = gen_;
            const uint64_t loopA = loopA_, loopB = loopB_;
            std::unique_ptr<FfPcm> incoming = std::move(pendingPcm_);
            pending_ = Kind::None;
            busy_ = true;
            lock.unlock();
            if (kind == Kind::Load)
                std::swap(pcm_, incoming);
            incoming.reset(); // the song replaced, closed here rather than on the caller's thread
            startStream(kind, frame, gen, loopA, loopB);
            lock.lock();
            busy_ = false;
            producing_ = pcm_ != nullptr;
            continue;
        }
        if (producing_ && writeRing().freeBlocks() > 0 && (!paced_ || credits_ > 0)) {
            if (paced_) {
                --credits_;
                if (pacedStallEvery_ > 0 && ++pacedReads_ % pacedStallEvery_ == 0) {
                    credits_ = 0;
                    stallLeft_ = pacedStallPeriods_;
                }
            }
            const uint64_t b = loopB_, restart = loopA_ < loopB_ ? loopRestart_ : b;
            const int every = stallEvery_, ms = stallMs_;
            busy_ = true;
            lock.unlock();
            if (every > 0 && ++reads_ % every == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            produce(restart, b);
            lock.lock();
            busy_ = false;
            continue;
        }
        wake_.wait_for(lock, kRefillInterval);
    }
}

void SongReader::startStream(Kind kind, uint64_t frame, uint32_t gen, uint64_t loopA, uint64_t loopB)
{
    bool hard = kind != Kind::Redirect;
    bool jumpsBack = false;
    uint64_t start = frame;
    uint32_t base = 0;
    if (kind == Kind::Redirect) {
        base = streamGen_;
        const uint64_t marker = consumed_.load(std::memory_order_acquire);
        if ((marker >> 48) == (streamGen_ & 0xFFFF)) {
            start = marker & kFrameMask;
            // A loop whose end lies behind where the audio thread is jumps
            // back to its start at once: nothing decoded ahead is heard any
            // more, so it is dropped as a seek drops it, and the loop start
            // waits for a ring of its own rather than the one block that fits.
            jumpsBack = loopA < loopB && start >= loopB;
        } else {
            // The audio thread has not reached the current stream yet: start it again as it was.
            start = streamStart_;
            hard = streamHard_;
            jumpsBack = streamFresh_;
        }
    }
    // The other ring, when the audio thread reads this one and has emptied
    // the other: the new stream is then made without waiting for slots.
    const int current = writeRing_.load(std::memory_order_relaxed);
    const FrameRing& spare = rings_[1 - current];
    if (readRing_.load(std::memory_order_acquire) == current && spare.freeBlocks() == spare.capacity())
        writeRing_.store(1 - current, std::memory_order_release);
    streamGen_ = gen;
    streamStart_ = start;
    streamHard_ = hard;
    const bool fresh = hard || jumpsBack;
    streamFresh_ = fresh;
    cursor_ = start;
    nextFlags_ = hard ? RingBlock::kHardStart : 0;
    nextOrigin_ = start;
    nextBase_ = base;
    streamBlocks_ = 0;
    if (fresh)
        floor_.store(uint64_t(gen) | (uint64_t(writeRing_.load(std::memory_order_relaxed)) << 32),
                     std::memory_order_release);
    if (!pcm_)
        return;
    // A continuation must join the audio thread's place to the sample; a seek
    // starts with the decoder warmed up, so the first note after it is heard.
    if (hard)
        pcm_->seekFrameWarm(start);
    else
        pcm_->seekFrameExact(start);
}

void SongReader::produce(uint64_t restart, uint64_t b)
{
    FrameRing& ring = writeRing();
    RingBlock* block = ring.beginWrite();
    if (!block || !pcm_)
        return;
    const bool loop = restart < b;
    if (loop && cursor_ >= b) {
        // Sample-exact and with a warm decoder, or the seam is heard as a gap.
        pcm_->seekFrameWarm(restart);
        cursor_ = restart;
        nextFlags_ |= RingBlock::kWrapBefore;
    }
    uint64_t want = RingBlock::kFrames;
    if (loop)
        want = std::min<uint64_t>(want, b - cursor_);
    uint64_t got = 0;
    pcm_->readFrames(block->samples, want, &got);
    block->startFrame = cursor_;
    block->originFrame = nextOrigin_;
    block->baseGen = nextBase_;
    nextBase_ = 0;
    block->frames = uint32_t(got);
    block->gen = streamGen_;
    block->flags = nextFlags_;
    nextFlags_ = 0;
    cursor_ += got;
    bool ended = false;
    // Inside a loop a short read is not the end: the loop end may lie past the data.
    if (got < want) {
        block->flags |= loop ? RingBlock::kExhausted : RingBlock::kEnd;
        ended = true;
    }
    ring.commitWrite();
    const bool full = ring.freeBlocks() == 0;
    // A stream that continues the one playing, made beside it: offered early
    // when the ring playing runs low, rather than letting it run dry.
    const int reading = readRing_.load(std::memory_order_acquire);
    const bool playingRunsLow = !streamFresh_ && &rings_[reading] != &ring
                                && rings_[reading].capacity() - rings_[reading].freeBlocks() <= kLowBlocks;
    if (++streamBlocks_ >= std::min(kPublishAfterBlocks, ring.capacity()) || ended || (full && !streamFresh_)
        || playingRunsLow)
        pushed_.store(uint64_t(streamGen_) | (uint64_t(writeRing_.load(std::memory_order_relaxed)) << 32),
                      std::memory_order_release);
    if (ended) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A command that arrived meanwhile starts a new stream anyway.
        producing_ = false;
    }
}
