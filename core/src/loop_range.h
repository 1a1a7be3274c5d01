#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The A/B loop in song frames, published as one unit: a reader on any thread
// sees a start and an end that were set together, never one of the old loop
// with one of the new. Writers take a lock among themselves; readers never
// wait on a writer: the value being written lies in the other of two slots, and
// a read that raced a write is retried on the newer slot.
class LoopRange {
public:
    struct Frames {
        uint64_t start = 0;
        uint64_t end = 0;
        bool active() const { return start < end; }
    };

    // start >= end: no loop.
    void set(uint64_t start, uint64_t end);
    void clear() { set(0, 0); }
    Frames get() const;

private:
    struct Slot {
        // Odd while the slot is being written.
        std::atomic<uint32_t> seq{0};
        std::atomic<uint64_t> start{0};
        std::atomic<uint64_t> end{0};
    };
    std::mutex writeMutex_;
    Slot slots_[2];
    std::atomic<uint32_t> current_{0};
};
