/*
 * Scales each rendered period of interleaved stereo by volume times a linear gain, moving that
 * gain toward full or silence by one step per frame; the application thread sets the direction and
 * gain through beginIn, beginOut and hold, and apply, on the audio thread, writes its result back
 * only where they are unchanged.
 */
#include "fade_ramp.h"

#include <algorithm>

void FadeRamp::beginIn(bool enabled)
{
    if (!enabled) {
        gain_ = 1.0f;
        dir_ = 0;
        return;
    }
    after_ = None;
    dir_ = 1;
    // A fade-in interrupted partway rises from the gain it reached; only at full gain does it
    // restart from silence.
    if (gain_ >= kFullGain)
        gain_ = 0.0f;
}

void FadeRamp::beginOut(After after)
{
    after_ = after;
    completePending_ = false;
    dir_ = -1;
}

void FadeRamp::hold(float gain)
{
    dir_ = 0;
    gain_ = gain;
}

bool FadeRamp::replaceAfter(After expected, After desired)
{
    int e = expected;
    return after_.compare_exchange_strong(e, desired);
}

void FadeRamp::apply(float* out, uint32_t written, uint32_t frameCount, float v, uint32_t rate)
{
    const int d0 = dir_;
    const float g0 = gain_;
    int d = d0;
    float g = g0;
    if (d == 0) {
        const float k = v * g;
        for (size_t i = 0, n = size_t(written) * 2; i < n; ++i)
            out[i] *= k;
        return;
    }
    // At 48000 Hz the step is 1/24000, so 24000 frames span silence to full; a zero rate jumps in
    // one frame.
    const float step = rate ? float(1.0 / (kSeconds * rate)) : 1.0f;
    const uint32_t frames = std::max(written, frameCount);
    for (uint32_t f = 0; f < frames; ++f) {
        if (d > 0) {
            g += step;
            if (g >= 1.0f) {
                g = 1.0f;
                d = 0;
            }
        } else if (d < 0) {
            g -= step;
            if (g <= 0.0f) {
                g = 0.0f;
                d = 0;
            }
        }
        if (f < written) {
            const float k = v * g;
            out[size_t(f) * 2] *= k;
            out[size_t(f) * 2 + 1] *= k;
        }
    }
    // The application may have changed the fade during this period (play, pause,
    // stop): its values win over the ramp's, which would otherwise undo them.
    float expectedGain = g0;
    // Each compare-exchange stores only if the application left the value as it was read at the
    // start.
    gain_.compare_exchange_strong(expectedGain, g);
    int expectedDir = d0;
    dir_.compare_exchange_strong(expectedDir, d);
}
