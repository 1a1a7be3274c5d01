#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// One block of decoded stereo frames with where in the song it came from.
struct RingBlock {
    static constexpr uint32_t kFrames = 1024;
    // The block starts a pass of the A/B loop: the frames before it ended at the loop end.
    static constexpr uint32_t kWrapBefore = 1;
    // The song's data ends after this block (frames may be 0).
    static constexpr uint32_t kEnd = 2;
    // Inside a loop the data ran out before the loop end: nothing follows until a redirect.
    static constexpr uint32_t kExhausted = 4;
    // First block of a stream that replaces what played before (a seek or an open).
    static constexpr uint32_t kHardStart = 8;

    uint64_t startFrame = 0;
    // For the first block of a redirected stream: the song frame the stream was
    // asked to continue from (the consumer skips what it played since).
    uint64_t originFrame = 0;
    // For the first block of a stream that restarts or continues another: that
    // stream's generation (0: a new place, nothing to join).
    uint32_t baseGen = 0;
    uint32_t frames = 0;
    uint32_t gen = 0;
    uint32_t flags = 0;
    float samples[kFrames * 2];
};

// Single-producer single-consumer ring of preallocated blocks. The producer
// (the reader thread) fills the slot from beginWrite and publishes it with
// commitWrite; the consumer (the audio thread) reads front and releases it
// with pop. Neither side waits or allocates.
class FrameRing {
public:
    explicit FrameRing(size_t blocks);
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    size_t capacity() const { return capacity_; }
    // Producer.
    RingBlock* beginWrite();
    void commitWrite();
    size_t freeBlocks() const;
    // Consumer.
    RingBlock* front();
    void pop();
    size_t readableBlocks() const;

private:
    std::unique_ptr<RingBlock[]> blocks_;
    size_t capacity_;
    alignas(64) std::atomic<uint64_t> head_{0}; // next to read
    alignas(64) std::atomic<uint64_t> tail_{0}; // next to write
};
