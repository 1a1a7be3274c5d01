#pragma once

#include <atomic>
#include <cstdint>

// The linear fade of the player: half a second from silence to full gain or
// back, applied with the volume to interleaved stereo frames. The application
// thread starts and cancels fades, the audio thread advances the ramp; every
// field is an atomic, and a change the application makes while a period is
// being rendered wins over that period's ramp.
class FadeRamp {
public:
    enum After { None = 0, Pause = 1, Stop = 2, End = 3 };
    static constexpr double kSeconds = 0.5;
    static constexpr float kSilentGain = 0.001f;
    static constexpr float kFullGain = 0.999f;

    // Fade in from the current gain (from silence when at full gain); with
    // fading in off, jumps to full gain.
    void beginIn(bool enabled);
    // Fade out from the current gain; after is what to do at silence.
    void beginOut(After after);
    // No ramp, the gain set as given.
    void hold(float gain);
    // Replaces the pending action of a running fade-out when it is expected.
    bool replaceAfter(After expected, After desired);
    void setCompletePending(bool pending) { completePending_.store(pending); }
    bool takeCompletePending() { return completePending_.exchange(true); }
    bool completePending() const { return completePending_.load(); }
    After exchangeAfter(After a) { return After(after_.exchange(a)); }

    // Audio thread: scales the written frames by volume times the ramp and
    // advances the ramp over frameCount frames (a period that fell short still
    // moves the ramp on by its length).
    void apply(float* stereo, uint32_t written, uint32_t frameCount, float volume, uint32_t rate);

    int direction() const { return dir_.load(); }
    float gain() const { return gain_.load(); }
    After after() const { return After(after_.load()); }
    bool fadingOut() const { return dir_.load() < 0; }
    // The ramp has reached silence with an action waiting for it.
    bool reachedSilence() const { return dir_.load() == 0 && gain_.load() <= kSilentGain && after() != None; }

private:
    std::atomic<float> gain_{1.0f};
    std::atomic<int> dir_{0};
    std::atomic<int> after_{None};
    std::atomic<bool> completePending_{false};
};
