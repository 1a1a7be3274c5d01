#include "loop_range.h"

void LoopRange::set(uint64_t start, uint64_t end)
{
    if (start >= end)
        start = end = 0;
    std::lock_guard<std::mutex> lock(writeMutex_);
    const uint32_t next = current_.load(std::memory_order_relaxed) ^ 1u;
    Slot& s = slots_[next];
    const uint32_t seq = s.seq.load(std::memory_order_relaxed);
    s.seq.store(seq + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees either new value sees the odd count after it.
    s.start.store(start, std::memory_order_release);
    s.end.store(end, std::memory_order_release);
    s.seq.store(seq + 2, std::memory_order_release);
    current_.store(next, std::memory_order_release);
}

LoopRange::Frames LoopRange::get() const
{
    for (;;) {
        const Slot& s = slots_[current_.load(std::memory_order_acquire)];
        const uint32_t before = s.seq.load(std::memory_order_acquire);
        if (before & 1u)
            continue; // a second write since this slot was current: the other one is newer
        Frames f;
        f.start = s.start.load(std::memory_order_acquire);
        f.end = s.end.load(std::memory_order_acquire);
        if (s.seq.load(std::memory_order_relaxed) == before)
            return f;
    }
}
