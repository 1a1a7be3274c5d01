#include "event_queue.h"

#include "sorvane_core.h"

// A bounded multi-producer queue after Dmitry Vyukov's: each cell's sequence
// number tells a producer whether it is free and the consumer whether it is full.

EventQueue::EventQueue()
{
    for (int i = 0; i < kCapacity; ++i)
        cells_[i].seq.store(uint64_t(i), std::memory_order_relaxed);
}

bool EventQueue::push(int type)
{
    const uint32_t value = (uint32_t(type) & 0xFFu) | (endEpoch_.load(std::memory_order_acquire) << 8);
    uint64_t pos = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[pos % kCapacity];
        const uint64_t seq = cell.seq.load(std::memory_order_acquire);
        const int64_t diff = int64_t(seq) - int64_t(pos);
        if (diff == 0) {
            if (enqueue_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.value = value;
                cell.seq.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;
        } else {
            pos = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

bool EventQueue::pop(int* type)
{
    for (;;) {
        const uint64_t pos = dequeue_.load(std::memory_order_relaxed);
        Cell& cell = cells_[pos % kCapacity];
        const uint64_t seq = cell.seq.load(std::memory_order_acquire);
        if (int64_t(seq) - int64_t(pos + 1) < 0)
            return false;
        const uint32_t value = cell.value;
        dequeue_.store(pos + 1, std::memory_order_relaxed);
        cell.seq.store(pos + kCapacity, std::memory_order_release);
        const int t = int(value & 0xFFu);
        // An end queued before the last discard belongs to a song no longer open.
        if (t == SORVANE_EVENT_ENDED && (value >> 8) != (endEpoch_.load(std::memory_order_acquire) & 0xFFFFFFu))
            continue;
        *type = t;
        return true;
    }
}

void EventQueue::clear()
{
    int ignored = 0;
    while (pop(&ignored)) {
    }
}
