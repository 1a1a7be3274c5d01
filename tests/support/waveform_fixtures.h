#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <string>

struct sorvane_waveform;

// Files whose every sample is known, for checks that must be exact
// (bin boundaries, normalisation). Written into fx::tempDir().
namespace wfx {

// Mono 32-bit float WAV; frame k holds sample(k).
std::string floatWav(const std::string& name, int rate, uint64_t frames, const std::function<float(uint64_t)>& sample);

// Holds a waveform build inside the core at its first progress report until
// the test releases it, so the test knows a build is running there. Pass
// onProgress with the gate as user data to the core's progress hook.
struct BuildGate {
    std::binary_semaphore running{0};
    std::binary_semaphore release{0};
    std::atomic<bool> armed{true};

    static void onProgress(void* user, const sorvane_waveform*, int)
    {
        auto* g = static_cast<BuildGate*>(user);
        if (g->armed.exchange(false)) {
            g->running.release();
            g->release.acquire();
        }
    }
};

} // namespace wfx
