#include "position_clock.h"

#include <algorithm>
#include <cmath>

void PositionClock::reset(uint64_t frame)
{
    base_ = double(frame);
    delivered_ = 0;
    silent_ = 0;
    audible_.store(frame, std::memory_order_release);
}

void PositionClock::rebase()
{
    // Everything delivered so far counts at the ratio it was made with, the
    // part not heard yet included: dropping that part would set the position
    // back by a period and the queue at every change.
    base_ += double(delivered_ - silent_) / ratio_;
    delivered_ = 0;
    silent_ = 0;
}

void PositionClock::advance(uint64_t n, double ratio, uint64_t queued, uint64_t cursor, uint64_t length,
                            uint64_t silent)
{
    delivered_ += n;
    silent_ += silent;
    const double r = ratio > 0.000001 ? ratio : 1.0;
    ratio_ = r;
    // What this period delivered and what is still queued ahead of it have
    // not been heard (after a rebase that may reach back past the base).
    const double heard = double(delivered_) - double(n) - double(queued) - double(silent_);
    const double at = std::max(0.0, base_ + heard / r);
    uint64_t audible = uint64_t(std::llround(at));
    audible = std::max(audible, audible_.load(std::memory_order_relaxed));
    audible = std::min(audible, cursor);
    if (length > 0)
        audible = std::min(audible, length);
    audible_.store(audible, std::memory_order_release);
}
