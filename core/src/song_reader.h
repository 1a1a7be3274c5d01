#pragma once

#include "frame_ring.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class FfPcm;

// Decodes the open song on a thread of its own into a ring of blocks ahead of
// the audio thread. It produces the stream the render path plays: at the end
// of an active A/B loop it continues from the loop start. Every change of what
// is to be played (a new song, a seek, a loop change) starts a new stream with
// a new generation number; the audio thread drops blocks of older streams.
//
// There are two rings. A new stream is written into the one the audio thread
// is not reading, when that one is empty, so it never waits for the blocks
// of the stream playing to be freed: the audio thread plays on from its ring
// until the new stream is published, then moves to the other ring and drops
// what is left in the one it leaves. Otherwise (two changes before the audio
// thread has moved) the new stream follows its unheard predecessor in the
// same ring and the audio thread drops the older blocks by generation.
//
// load, seek and setLoop are for the application thread: they never wait for
// decoding. publishConsumed and the ring's consumer side are for the audio thread.
class SongReader {
public:
    explicit SongReader(size_t ringBlocks);
    ~SongReader();
    SongReader(const SongReader&) = delete;
    SongReader& operator=(const SongReader&) = delete;

    // A new song (null: none) played from frame 0; returns the stream's generation.
    uint32_t load(std::unique_ptr<FfPcm> pcm);
    // Plays from frame, dropping what was decoded ahead; returns the generation.
    uint32_t seek(uint64_t frame);
    // The loop the stream follows (a >= b: none). Redirects the stream from
    // where the audio thread is, so what was decoded past the new end is not heard.
    // Each pass after the first starts at restart (clamped to a; below a: a lead-in).
    void setLoop(uint64_t a, uint64_t b, uint64_t restart = UINT64_MAX);

    // Audio thread (or the application under the engine's render lock): the
    // ring to read now. follow moves to the ring of the newest published
    // stream, or of a new place that replaced everything before it, dropping
    // what is left in the one it leaves.
    FrameRing& ring() { return rings_[readRing_.load(std::memory_order_relaxed)]; }
    void follow();
    // Newest generation the audio thread may switch to. A new stream is
    // published once it holds well over what the time-stretch processor takes
    // in before its first output (about 5000 frames at tempo 100, 9500 at
    // 225), or it ended: a reader that is slow right after a seek then leaves
    // frames to play instead of an empty ring. A stream that continues the
    // one playing is also published when its ring is full, or, made in the
    // other ring, when the ring playing runs low; a new place waits for the
    // audio thread to drop the older blocks ahead of it instead.
    uint32_t pushedGen() const { return uint32_t(pushed_.load(std::memory_order_acquire)); }
    // Blocks of generations older than this will not be heard: a new place
    // (a seek, an open, one started again under a new loop, or a loop whose
    // end lies behind the audio thread) replaced them.
    uint32_t floorGen() const { return uint32_t(floor_.load(std::memory_order_acquire)); }
    // Audio thread: the stream and song frame it will take next.
    void publishConsumed(uint32_t gen, uint64_t frame)
    {
        consumed_.store((uint64_t(gen & 0xFFFF) << 48) | (frame & kFrameMask), std::memory_order_release);
    }
    // Testing: blocks waiting in the ring the reader writes now.
    size_t writtenBlocks() const { return rings_[writeRing_.load(std::memory_order_acquire)].readableBlocks();
    }

    // Testing: no command pending and the ring full or the stream at its end.
    bool settled() const;
    // Testing: wakes the thread to refill at once.
    void kick();
    // Testing: every nth read sleeps ms first (0: never).
    void setReadStall(int everyNth, int ms);
    // Testing: with pacing on, the reader reads at most the blocks granted for
    // the period to come, and every nth read costs it the next stallPeriods
    // grants: a slow reader, slowed by a known amount relative to the periods
    // a test renders.
    void setPacing(bool on, int stallEvery, int stallPeriods);
    void grantReads(int blocks);

    static bool newer(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

private:
    enum class Kind { None, Load, Seek, Redirect };
    static constexpr uint64_t kFrameMask = (uint64_t(1) << 48) - 1;
    static constexpr size_t kPublishAfterBlocks = 16;
    static constexpr size_t kLowBlocks = 2;

    void run();
    uint32_t post(Kind kind, uint64_t frame);
    void startStream(Kind kind, uint64_t frame, uint32_t gen, uint64_t loopA, uint64_t loopB);
    // restart: where a pass begins after the wrap.
    void produce(uint64_t restart, uint64_t b);
    FrameRing& writeRing() { return rings_[writeRing_.load(std::memory_order_relaxed)]; }
    const FrameRing& writeRing() const { return rings_[writeRing_.load(std::memory_order_relaxed)]; }

    FrameRing rings_[2];
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // [mutex_] commands and state shared with the application thread.
    bool quit_ = false;
    Kind pending_ = Kind::None;
    uint64_t pendingFrame_ = 0;
    std::unique_ptr<FfPcm> pendingPcm_;
    uint32_t gen_ = 0;
    uint64_t loopA_ = 0;
    uint64_t loopB_ = 0;
    uint64_t loopRestart_ = 0;
    bool busy_ = false;
    bool producing_ = false;
    int stallEvery_ = 0;
    int stallMs_ = 0;
    bool paced_ = false;
    int credits_ = 0;
    int pacedStallEvery_ = 0;
    int pacedStallPeriods_ = 0;
    int stallLeft_ = 0;
    long pacedReads_ = 0;

    // Reader thread only.
    std::unique_ptr<FfPcm> pcm_;
    uint32_t streamGen_ = 0;
    uint64_t streamStart_ = 0;
    bool streamHard_ = true;
    bool streamFresh_ = true; // nothing before the stream is heard: the older blocks are dropped at once
    uint64_t cursor_ = 0;
    uint32_t nextFlags_ = 0;
    uint64_t nextOrigin_ = 0;
    uint32_t nextBase_ = 0;
    long reads_ = 0;
    size_t streamBlocks_ = 0;

    // The ring of the stream being written (set by the reader thread).
    std::atomic<int> writeRing_{0};
    // The ring the audio thread reads (set by it, once the one it left is empty).
    std::atomic<int> readRing_{0};
    // Newest published generation, with its ring in bit 32.
    std::atomic<uint64_t> pushed_{0};
    // The newest generation that replaced all before it, with its ring in bit 32.
    std::atomic<uint64_t> floor_{0};
    std::atomic<uint64_t> consumed_{0};
    std::thread thread_;
};
