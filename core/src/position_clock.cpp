#include "position_clock.h"

#include <algorithm>
#include <cmath>

void PositionClock::reset(uint64_t frame)
{
    base_ = frame;
    delivered_ = 0;
    audible_.store(frame, std::memory_order_release);
}

void PositionClock::rebase()
{
    base_ = audible_.load(std::memory_order_relaxed);
    delivered_ = 0;
}

void PositionClock::advance(uint64_t n, double ratio, uint64_t queued, uint64_t cursor, uint64_t length)
{
    delivered_ += n;
    // What this period delivered and what is still queued ahead of it have not been heard.
    uint64_t heard = delivered_ - n;
    heard = heard > queued ? heard - queued : 0;
    const double r = ratio > 0.000001 ? ratio : 1.0;
    uint64_t audible = base_ + uint64_t(std::llround(double(heard) / r));
    audible = std::max(audible, audible_.load(std::memory_order_relaxed));
    audible = std::min(audible, cursor);
    if (length > 0)
        audible = std::min(audible, length);
    audible_.store(audible, std::memory_order_release);
}
