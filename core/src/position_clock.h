#pragma once

#include <atomic>
#include <cstdint>

// Where in the song the listener is, counted from what the output was given.
// The audio thread resets it (a seek, an open, a loop wrap), rebases it (a
// parameter change) and advances it each period; any thread reads it.
// Between resets it never goes back, so a queue estimate that wobbles, or
// audio of the old place still queued after a seek, cannot make it run ahead
// and step back.
class PositionClock {
public:
    // Audio thread.
    void reset(uint64_t frame);
    // Counts on from the current position (the input-to-output ratio changed).
    void rebase();
    // delivered: output frames of this period; ratio: input frames per output
    // frame; queued: frames still in the output before this period (0: none
    // known); cursor: the last song frame fed so far; length: 0 when unknown.
    // silent: of delivered, frames of a gap that carries no song time (they
    // follow the last reset, before any sound).
    void advance(uint64_t delivered, double ratio, uint64_t queued, uint64_t cursor, uint64_t length,
                 uint64_t silent = 0);
    // Any thread.
    uint64_t frames() const { return audible_.load(std::memory_order_acquire); }
    // Sets the position without touching the counting (any thread, while the audio thread is idle).
    void set(uint64_t frame) { audible_.store(frame, std::memory_order_release); }

private:
    std::atomic<uint64_t> audible_{0};
    double base_ = 0;
    uint64_t delivered_ = 0;
    uint64_t silent_ = 0;
    double ratio_ = 1.0; // of the last period
};
