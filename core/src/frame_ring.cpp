/*
 * Two counters that only grow drive the ring: the producer moves tail_ on after filling a slot and
 * the consumer moves head_ after reading one. A slot's index is its counter modulo capacity_.
 */
#include "frame_ring.h"

FrameRing::FrameRing(size_t blocks) : blocks_(std::make_unique<RingBlock[]>(blocks)), capacity_(blocks) {}

RingBlock* FrameRing::beginWrite()
{
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    // tail minus head is the count of filled blocks even when the counters pass a multiple of
    // capacity_; e.g. capacity 4, head 6, tail 10 means full.
    if (tail - head_.load(std::memory_order_acquire) >= capacity_)
        return nullptr;
    return &blocks_[tail % capacity_];
}

void FrameRing::commitWrite() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

size_t FrameRing::freeBlocks() const
{
    return capacity_ - size_t(tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire));
}

RingBlock* FrameRing::front()
{
    const uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire))
        return nullptr;
    return &blocks_[head % capacity_];
}

void FrameRing::pop() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

size_t FrameRing::readableBlocks() const
{
    return size_t(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_relaxed));
}
