#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Measures audio the way a listener would perceive it.
namespace an {

// Dominant frequency in Hz of a mono signal above 10 Hz (Hann window, FFT peak
// refined to the maximum of the windowed spectrum; within 0.01 cent for a clean
// tone of 0.5 s or more). The first 2^20 samples are analysed; 0 for silence.
double dominantFrequency(const float* mono, size_t n, int rate);
double dominantFrequency(const std::vector<float>& mono, int rate);

// Amplitude (peak, 0..1 of full scale) of the sinusoid at freq, from the
// Hann-windowed spectrum; tells whether a given pitch is present and how loud.
double amplitudeAt(const float* mono, size_t n, int rate, double freq);
double amplitudeAt(const std::vector<float>& mono, int rate, double freq);

double rms(const float* x, size_t n);
double rms(const std::vector<float>& x);
double peak(const float* x, size_t n);
double peak(const std::vector<float>& x);

// Index of the first sample whose magnitude exceeds threshold, or kNone.
constexpr size_t kNone = size_t(-1);
size_t firstAbove(const std::vector<float>& x, double threshold);

// One channel of an interleaved buffer.
std::vector<float> channel(const std::vector<float>& interleaved, int channels, int which);
// Mono average of an interleaved buffer.
std::vector<float> mixdown(const std::vector<float>& interleaved, int channels);
// Slice [from, from + count) in frames of an interleaved buffer.
std::vector<float> frames(const std::vector<float>& interleaved, int channels, size_t from, size_t count);

// Whole file decoded with FfPcm at its own rate; rate 0 when it cannot be opened.
struct Decoded {
    std::vector<float> samples; // interleaved
    int rate = 0;
    int channels = 0;
    size_t framesCount() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return rate ? double(framesCount()) / rate : 0.0; }
};
Decoded decode(const std::string& path, int channels = 2);

// Cents between two frequencies (huge when either is not positive).
double cents(double measured, double expected);

} // namespace an
