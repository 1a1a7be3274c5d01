#pragma once

#include <atomic>
#include <cstdint>

// Bounded lock-free queue of engine events: any thread pushes (the audio
// thread among them), one thread pops. A full queue drops the new event.
// Song-end events pushed before discardEnded are dropped when popped, so a new
// song never reports the end of the previous one.
class EventQueue {
public:
    static constexpr int kCapacity = 32;

    EventQueue();
    // False when the queue is full and the event was dropped.
    bool push(int type);
    // False when empty.
    bool pop(int* type);
    void discardEnded() { endEpoch_.fetch_add(1, std::memory_order_acq_rel); }
    // Drops everything queued (the owner's single consumer only).
    void clear();

private:
    struct Cell {
        std::atomic<uint64_t> seq;
        uint32_t value;
    };
    Cell cells_[kCapacity];
    alignas(64) std::atomic<uint64_t> enqueue_{0};
    alignas(64) std::atomic<uint64_t> dequeue_{0};
    std::atomic<uint32_t> endEpoch_{0};
};
