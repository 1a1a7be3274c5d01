/*
 * Measures decoded audio for tests. decode reads a file into interleaved floats, channel, mixdown
 * and frames slice that data, and the measures work on mono runs. dominantFrequency windows the
 * signal, finds a coarse peak on a zero-padded FFT and refines it by golden-section search on the
 * windowed DTFT. amplitudeAt evaluates that DTFT at one frequency. cents turns a measured
 * frequency into pitch error. Input is capped at kMaxAnalysed samples before analysis.
 */
#include "analysis.h"

#include "ff_pcm.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace an {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Longest stretch analysed; 2^20 samples is about 22 s at 48 kHz.
constexpr size_t kMaxAnalysed = size_t(1) << 20;

// In-place iterative radix-2 FFT; size must be a power of two.
void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // This is the bit-reversal permutation, where j is i with its bits reversed. For n=8 it gives
    // 1↔4, 2↔2 and 3↔6, and the i<j test swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    // Each stage merges butterflies of length len, from 2 up to n.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * kPi / double(len);
        const size_t half = len / 2;
        // Twiddles computed directly (not by recurrence) so large sizes stay exact.
        std::vector<std::complex<double>> tw(half);
        for (size_t k = 0; k < half; ++k)
            tw[k] = std::polar(1.0, ang * double(k));
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < half; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + half] * tw[k];
                a[i + k] = u + v;
                a[i + k + half] = u - v;
            }
    }
}

std::vector<double> hannWindowed(const float* x, size_t n, double* windowSum)
{
    std::vector<double> w(n);
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // The half-sample offset makes the Hann window symmetric about the window's centre. Its
        // sum is later used to turn magnitude into amplitude.
        const double h = 0.5 - 0.5 * std::cos(2 * kPi * (double(i) + 0.5) / double(n));
        w[i] = h * double(x[i]);
        sum += h;
    }
    if (windowSum)
        *windowSum = sum;
    return w;
}

// |sum w[i] e^(-j 2 pi f i / rate)|^2 at any frequency (the windowed DTFT).
double power(const std::vector<double>& w, double freq, int rate)
{
    // step is the phase advance per sample, so ph steps through e^(-j·step·i).
    const double step = 2 * kPi * freq / rate;
    const std::complex<double> rot = std::polar(1.0, -step);
    std::complex<double> acc = 0, ph = 1;
    for (size_t i = 0; i < w.size(); ++i) {
        // Every 1024 samples the phasor is recomputed directly, so rounding from repeated
        // multiplication cannot build up.
        if ((i & 1023) == 0) // re-anchor the rotating phasor against drift
            ph = std::polar(1.0, -step * double(i));
        acc += w[i] * ph;
        ph *= rot;
    }
    return std::norm(acc);
}

} // namespace

double dominantFrequency(const float* mono, size_t n, int rate)
{
    if (!mono || rate <= 0 || n < 64)
        return 0.0;
    // Only the first kMaxAnalysed samples are analysed.
    n = std::min(n, kMaxAnalysed);
    const std::vector<double> w = hannWindowed(mono, n, nullptr);

    // Coarse peak on a zero-padded FFT (padding at least 2x gives bins of half a
    // window bin, well inside the main lobe).
    size_t size = 1;
    // The FFT size is the smallest power of two that is at least 2n. For example, n=1000 gives
    // 2048.
    while (size < 2 * n)
        size <<= 1;
    std::vector<std::complex<double>> spec(size);
    for (size_t i = 0; i < n; ++i)
        spec[i] = w[i];
    fft(spec);
    // Bins below 10 Hz are skipped. For example, size 2048 at 48000 Hz gives ceil(0.43) = 1.
    const size_t firstBin = std::max<size_t>(1, size_t(std::ceil(10.0 * double(size) / rate))); // skip DC
    size_t best = 0;
    double bestMag = 0;
    // The search stops below size/2, because bins above Nyquist mirror those below it.
    for (size_t k = firstBin; k < size / 2; ++k) {
        const double m = std::norm(spec[k]);
        if (m > bestMag) {
            bestMag = m;
            best = k;
        }
    }
    // Silence, or input with no energy above 10 Hz, returns 0.
    if (best == 0 || bestMag <= 0)
        return 0.0;
    const double binHz = double(rate) / double(size);

    // Then the exact maximum of the windowed DTFT near it by golden-section search;
    // the Hann main lobe is unimodal over +/- one padded bin around the coarse peak.
    double lo = (double(best) - 1.0) * binHz, hi = (double(best) + 1.0) * binHz;
    // g is about 0.618. After each step only one new point needs evaluating, because the other is
    // reused.
    const double g = (std::sqrt(5.0) - 1) / 2;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double pa = power(w, a, rate), pb = power(w, b, rate);
    // The search narrows until the bracket is under 1e-7 Hz wide.
    while (hi - lo > 1e-7) {
        if (pa < pb) {
            lo = a;
            a = b;
            pa = pb;
            b = lo + g * (hi - lo);
            pb = power(w, b, rate);
        } else {
            hi = b;
            b = a;
            pb = pa;
            a = hi - g * (hi - lo);
            pa = power(w, a, rate);
        }
    }
    return (lo + hi) / 2;
}

double dominantFrequency(const std::vector<float>& mono, int rate)
{
    return dominantFrequency(mono.data(), mono.size(), rate);
}

double amplitudeAt(const float* mono, size_t n, int rate, double freq)
{
    if (!mono || rate <= 0 || n == 0)
        return 0.0;
    n = std::min(n, kMaxAnalysed);
    double windowSum = 0;
    const std::vector<double> w = hannWindowed(mono, n, &windowSum);
    // A sine of amplitude A gives a windowed DTFT magnitude of about A·windowSum/2 at its
    // frequency, so this recovers A.
    return windowSum > 0 ? 2.0 * std::sqrt(power(w, freq, rate)) / windowSum : 0.0;
}

double amplitudeAt(const std::vector<float>& mono, int rate, double freq)
{
    return amplitudeAt(mono.data(), mono.size(), rate, freq);
}

double rms(const float* x, size_t n)
{
    if (!x || n == 0)
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(n));
}

double rms(const std::vector<float>& x) { return rms(x.data(), x.size()); }

double peak(const float* x, size_t n)
{
    double p = 0;
    for (size_t i = 0; x && i < n; ++i)
        p = std::max(p, std::fabs(double(x[i])));
    return p;
}

double peak(const std::vector<float>& x) { return peak(x.data(), x.size()); }

size_t firstAbove(const std::vector<float>& x, double threshold)
{
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(double(x[i])) > threshold)
            return i;
    // kNone signals that no sample exceeded the threshold.
    return kNone;
}

std::vector<float> channel(const std::vector<float>& interleaved, int channels, int which)
{
    std::vector<float> out;
    if (channels <= 0 || which < 0 || which >= channels)
        return out;
    // A trailing partial frame is dropped.
    const size_t frames = interleaved.size() / size_t(channels);
    out.resize(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = interleaved[i * size_t(channels) + size_t(which)];
    return out;
}

std::vector<float> mixdown(const std::vector<float>& interleaved, int channels)
{
    std::vector<float> out;
    if (channels <= 0)
        return out;
    const size_t frames = interleaved.size() / size_t(channels);
    out.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        double s = 0;
        for (int c = 0; c < channels; ++c)
            s += interleaved[i * size_t(channels) + size_t(c)];
        // The channel average is accumulated in double and stored as float.
        out[i] = float(s / channels);
    }
    return out;
}

std::vector<float> frames(const std::vector<float>& interleaved, int channels, size_t from, size_t count)
{
    if (channels <= 0)
        return {};
    const size_t total = interleaved.size() / size_t(channels);
    if (from >= total)
        return {};
    // The count is clamped so the slice never runs past the last whole frame.
    count = std::min(count, total - from);
    const auto begin = interleaved.begin() + std::ptrdiff_t(from * size_t(channels));
    return std::vector<float>(begin, begin + std::ptrdiff_t(count * size_t(channels)));
}

Decoded decode(const std::string& path, int channels)
{
    Decoded d;
    FfPcm pcm;
    // If opening fails, the default Decoded is returned with no samples.
    if (pcm.openPathUtf8(path.c_str(), channels) != 0)
        return d;
    d.rate = int(pcm.sampleRate());
    d.channels = int(pcm.channels());
    constexpr uint64_t kChunk = 4096;
    std::vector<float> buf(kChunk * size_t(d.channels));
    for (;;) {
        uint64_t got = 0;
        if (pcm.readFrames(buf.data(), kChunk, &got) != 0 || got == 0)
            break;
        d.samples.insert(d.samples.end(), buf.begin(), buf.begin() + std::ptrdiff_t(got * size_t(d.channels)));
        // A short chunk means the end of the stream, so no further read is made.
        if (got < kChunk)
            break;
    }
    return d;
}

double cents(double measured, double expected)
{
    // A non-positive input returns 1e9 so that any tolerance check on the result fails.
    if (measured <= 0 || expected <= 0)
        return 1e9;
    // For example, 445 Hz against 440 Hz gives 1200·log2(1.01136), about 19.6 cents.
    return 1200.0 * std::log2(measured / expected);
}

} // namespace an
