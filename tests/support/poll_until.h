#pragma once

// Waiting in tests: poll for the condition with a deadline, never a fixed sleep.

#include <chrono>
#include <functional>
#include <thread>

namespace fx {

// Checks cond until it holds or timeout has passed, running step (such as the
// engine's poll) between checks. Returns whether cond held.
inline bool pollUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
                      const std::function<void()>& step = {})
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (cond())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (step)
            step();
        // Hands the CPU to the threads that make the condition true.
        std::this_thread::yield();
    }
}

} // namespace fx
