/*
 * Checks the float to ASIO sample conversion byte for byte. Each table case pushes one float
 * through convertSamples and covers scaling, rounding, clamping, byte order, NaN and unknown type
 * codes. A second test reads strided input and checks that writes stop after the requested count.
 */
#include "asio_convert.h"
#include "asio_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace sorvane_asio;

namespace {

// The buffer is sized by sampleBytes for the type and prefilled with 0xEE, so any byte the
// conversion leaves untouched shows up as 0xEE in the comparison.
std::vector<unsigned char> convertOne(float s, int32_t type)
{
    std::vector<unsigned char> out(size_t(sampleBytes(type)), 0xEE);
    convertSamples(&s, 1, out.data(), 1, type);
    return out;
}

using Bytes = std::vector<unsigned char>;

TEST(AsioConvert, SampleTable)
{
    // One row: input float, ASIO type code and the exact output bytes, lowest address first.
    struct Case {
        float sample;
        int32_t type;
        Bytes bytes;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        // 16-bit: scale 32767, halves away from zero, clamped.
        {1.5f, kAsioInt16Lsb, {0xFF, 0x7F}},
        {1.0f, kAsioInt16Msb, {0x7F, 0xFF}},
        {-1.0f, kAsioInt16Lsb, {0x01, 0x80}},   // -32767
        {-1.5f, kAsioInt16Msb, {0x80, 0x01}},
        {0.5f, kAsioInt16Msb, {0x40, 0x00}},    // 16383.5 -> 16384
        {-0.5f, kAsioInt16Lsb, {0x00, 0xC0}},   // -16384
        {0.0f, kAsioInt16Lsb, {0x00, 0x00}},
        // 24-bit: scale 8388607.
        {1.5f, kAsioInt24Msb, {0x7F, 0xFF, 0xFF}},
        {-1.0f, kAsioInt24Msb, {0x80, 0x00, 0x01}}, // -8388607
        {-1.0f, kAsioInt24Lsb, {0x01, 0x00, 0x80}},
        {0.5f, kAsioInt24Lsb, {0x00, 0x00, 0x40}},  // 4194303.5 -> 4194304
        // 32-bit: scale 2^31, limited to the 32-bit range.
        {1.0f, kAsioInt32Lsb, {0xFF, 0xFF, 0xFF, 0x7F}},
        {1.5f, kAsioInt32Msb, {0x7F, 0xFF, 0xFF, 0xFF}},
        {-1.0f, kAsioInt32Msb, {0x80, 0x00, 0x00, 0x00}},
        {-1.0f, kAsioInt32Lsb, {0x00, 0x00, 0x00, 0x80}},
        {std::ldexp(1.0f, -32), kAsioInt32Lsb, {0x01, 0x00, 0x00, 0x00}},       // 0.5 -> 1
        {-std::ldexp(1.0f, -32), kAsioInt32Msb, {0xFF, 0xFF, 0xFF, 0xFF}},      // -0.5 -> -1
        {std::ldexp(3.0f, -32), kAsioInt32Msb, {0x00, 0x00, 0x00, 0x02}},       // 1.5 -> 2
        {std::ldexp(1.0f, -33), kAsioInt32Lsb, {0x00, 0x00, 0x00, 0x00}},       // 0.25 -> 0
        // Float: as is, byte-reversed for MSB, clamped.
        {0.25f, kAsioFloat32Lsb, {0x00, 0x00, 0x80, 0x3E}},
        {0.25f, kAsioFloat32Msb, {0x3E, 0x80, 0x00, 0x00}},
        {2.0f, kAsioFloat32Msb, {0x3F, 0x80, 0x00, 0x00}},
        {-3.0f, kAsioFloat32Lsb, {0x00, 0x00, 0x80, 0xBF}},
        // Unknown types behave as 32-bit LSB; NaN is silence.
        {1.0f, 42, {0xFF, 0xFF, 0xFF, 0x7F}},
        {nan, kAsioInt16Lsb, {0x00, 0x00}},
        {nan, kAsioInt32Msb, {0x00, 0x00, 0x00, 0x00}},
    };
    // Worked example: 0.5 on Int16Msb scales to 16383.5, rounds away from zero to 16384 = 0x4000,
    // and MSB order puts 0x40 first.
    for (const Case& c : cases)
        EXPECT_EQ(convertOne(c.sample, c.type), c.bytes) << "sample " << c.sample << " type " << c.type;
}

TEST(AsioConvert, StridedChannelOfAPeriod)
{
    // Right channel of interleaved stereo into 24-bit MSB, nothing written past the end.
    const float stereo[] = {0.1f, 1.0f, 0.2f, -1.0f, 0.3f, 0.0f};
    // Room for three 3-byte samples plus two spare bytes, which must keep their 0xEE fill.
    std::vector<unsigned char> out(3 * 3 + 2, 0xEE);
    // Starts at the right channel and steps by 2 floats, so it reads 1.0, -1.0 and 0.0, written as
    // 0x7FFFFF, 0x800001 and zero.
    convertSamples(stereo + 1, 2, out.data(), 3, kAsioInt24Msb);
    const Bytes want = {0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(out, want);
    EXPECT_EQ(sampleBytes(kAsioInt16Msb), 2);
    EXPECT_EQ(sampleBytes(kAsioInt24Lsb), 3);
    EXPECT_EQ(sampleBytes(kAsioFloat32Msb), 4);
    // An unknown code, 7 here, is sized like the 32-bit types, as the row with type 42 converts
    // like Int32Lsb.
    EXPECT_EQ(sampleBytes(7), 4);
}

} // namespace
