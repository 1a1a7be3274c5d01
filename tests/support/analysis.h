#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Measures audio the way a listener would perceive it.
namespace an {

// Dominant frequency in Hz of a mono signal (Hann window, FFT peak refined by
// interpolation; well under a cent for a clean tone of 0.5 s or more).
double dominantFrequency(const float* mono, size_t n, int rate);
double dominantFrequency(const std::vector<float>& mono, int rate);

double rms(const float* x, size_t n);
double peak(const float* x, size_t n);

// One channel of an interleaved buffer.
std::vector<float> channel(const std::vector<float>& interleaved, int channels, int which);
// Mono average of an interleaved buffer.
std::vector<float> mixdown(const std::vector<float>& interleaved, int channels);
// Slice [from, from + count) in frames of an interleaved buffer.
std::vector<float> frames(const std::vector<float>& interleaved, int channels, size_t from, size_t count);

// Whole file decoded with FfPcm at its own rate.
struct Decoded {
    std::vector<float> samples; // interleaved
    int rate = 0;
    int channels = 0;
    size_t framesCount() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? double(framesCount()) / rate : 0.0; }
};
Decoded decode(const std::string& path, int channels = 2);

// Cents between two frequencies.
double cents(double measured, double expected);

} // namespace an
