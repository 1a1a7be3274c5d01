/*
 * Turns float samples from the host's mix into the byte layouts a driver asks for: 16-, 24- and
 * 32-bit integers and 32-bit floats, each in either byte order. Every sample is first clamped and
 * cleaned of NaN, then scaled, rounded and clamped again for integer types. After that it is
 * written byte by byte, so the output needs no alignment. A source stride lets one call pick a
 * single channel out of interleaved frames.
 */
#include "asio_convert.h"

#include "asio_driver.h"

#include <cmath>
#include <cstring>

namespace sorvane_asio {
namespace {

// Clamped to -1..1; NaN counts as silence.
inline double clampSample(float s)
{
    // NaN is the only value unequal to itself.
    if (!(s == s))
        return 0.0;
    return s > 1.0f ? 1.0 : (s < -1.0f ? -1.0 : double(s));
}

inline int64_t roundAway(double v)
{
    // Adding 0.5 and truncating rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return v >= 0.0 ? int64_t(v + 0.5) : -int64_t(-v + 0.5);
}

inline int32_t toInt(float s, double scale)
{
    int64_t v = roundAway(clampSample(s) * scale);
    // Needed for the 32-bit scale of 2147483648: a sample of 1.0 gives 2147483648 and is held to
    // 2147483647, while -1.0 lands exactly on INT32_MIN.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return int32_t(v);
}

inline void putMsb(unsigned char* p, uint32_t v, int bytes)
{
    // Most significant byte first, truncated to the width: 0x123456 in 3 bytes becomes 12 34 56. A
    // negative value keeps its two's-complement low bytes, so -1 in 2 bytes becomes FF FF.
    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char)(v >> (8 * (bytes - 1 - i)));
}

inline void putLsb(unsigned char* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

inline uint32_t floatBits(float f)
{
    uint32_t bits;
    // memcpy reads the float's bit pattern without breaking aliasing rules.
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

int sampleBytes(int32_t sampleType)
{
    switch (sampleType) {
    case kAsioInt16Msb:
    case kAsioInt16Lsb:
        return 2;
    case kAsioInt24Msb:
    case kAsioInt24Lsb:
        return 3;
    // Both 32-bit integer and float types take 4 bytes, and so does any type not listed.
    default:
        return 4;
    }
}

template <typename Put>
inline void convertLoop(const float* src, size_t srcStride, unsigned char* out, size_t frames, int bytes, Put put)
{
    // With a stride of 2 over interleaved stereo, one call writes only the left or only the right
    // channel.
    for (size_t i = 0; i < frames; ++i, src += srcStride, out += bytes)
        put(out, *src);
}

void convertSamples(const float* src, size_t srcStride, void* dst, size_t frames, int32_t sampleType)
{
    auto* out = static_cast<unsigned char*>(dst);
    const int bytes = sampleBytes(sampleType);
    switch (sampleType) {
    case kAsioInt16Msb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putMsb(p, uint32_t(toInt(s, 32767.0)), 2); });
        break;
    case kAsioInt16Lsb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putLsb(p, uint32_t(toInt(s, 32767.0)), 2); });
        break;
    case kAsioInt24Msb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putMsb(p, uint32_t(toInt(s, 8388607.0)), 3); });
        break;
    case kAsioInt24Lsb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putLsb(p, uint32_t(toInt(s, 8388607.0)), 3); });
        break;
    case kAsioInt32Msb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putMsb(p, uint32_t(toInt(s, 2147483648.0)), 4); });
        break;
    case kAsioFloat32Msb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putMsb(p, floatBits(float(clampSample(s))), 4); });
        break;
    case kAsioFloat32Lsb:
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putLsb(p, floatBits(float(clampSample(s))), 4); });
        break;
    default: // kAsioInt32Lsb and every type this host does not know
        convertLoop(src, srcStride, out, frames, bytes,
                    [](unsigned char* p, float s) { putLsb(p, uint32_t(toInt(s, 2147483648.0)), 4); });
        break;
    }
}

} // namespace sorvane_asio
