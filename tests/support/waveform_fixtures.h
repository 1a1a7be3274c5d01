#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Files whose every sample is known, for checks that must be exact
// (bin boundaries, normalisation). Written into fx::tempDir().
namespace wfx {

// Mono 32-bit float WAV; frame k holds sample(k).
std::string floatWav(const std::string& name, int rate, uint64_t frames, const std::function<float(uint64_t)>& sample);

} // namespace wfx
