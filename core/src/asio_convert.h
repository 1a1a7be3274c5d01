#pragma once

// Float samples to the driver's sample formats. Audio thread: no allocation.

#include <cstddef>
#include <cstdint>

namespace sorvane_asio {

// Bytes per sample of a driver sample type (unknown types are 32-bit LSB).
int sampleBytes(int32_t sampleType);

// Writes frames samples, taken from src every srcStride floats, into dst in
// the given type. Each sample is clamped to -1..1 and rounded to nearest,
// halves away from zero.
void convertSamples(const float* src, size_t srcStride, void* dst, size_t frames, int32_t sampleType);

} // namespace sorvane_asio
