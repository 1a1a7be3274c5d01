/*
 * Turns a mono stream into per-frame lists of spectral peaks in four steps: low-pass and decimate,
 * cut overlapping frames, transform each one, then keep the peaks that stand above their local
 * background. The constructor builds every table from the input rate. push() can then take blocks
 * of any size: it filters into signal_ and runs analyseFrame() on each complete frame.
 * analyseFrame() packs a real frame into a half-size complex transform(), splits out the real
 * spectrum and interpolates each peak. Peaks of all frames sit in one flat peaks_ list, and
 * frameStart_ marks where each frame's peaks begin.
 */
#include "key/key_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace keydetect {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kAnalysisHz = 7000.0; // decimate down to at least this rate
constexpr double kPeakOverBackground = 2.0;
constexpr double kPeakFloor = 1e-4; // -80 dB of full scale: below is noise or dither

} // namespace

KeySpectrum::KeySpectrum(int sampleRate)
{
    // A rate of zero or less is taken as 1, so nothing divides by zero. At that rate lowBin_ ends
    // far above highBin_, and no frame yields peaks.
    const int rate = std::max(sampleRate, 1);
    // Examples: 44100 Hz gives a decimation of 6 and an analysis rate of 7350 Hz; 48000 Hz gives 6
    // and 8000 Hz; 22050 Hz gives 3 and 7350 Hz.
    decimation_ = std::max(1, int(rate / kAnalysisHz));
    analysisRate_ = double(rate) / decimation_;
    fftSize_ = 2;
    // The frame size becomes the smallest power of two not below the analysis rate. At 7350 Hz
    // this is 8192 points with bins of about 0.90 Hz, and the hop is 2048 samples.
    while (fftSize_ < analysisRate_) // bins of about 1 Hz at most
        fftSize_ *= 2;
    fftSize_ = std::max(fftSize_, 1024);
    hop_ = fftSize_ / 4;

    if (decimation_ > 1) {
        // Blackman-windowed sinc cut at the new Nyquist frequency: flat up to
        // about D7; above, where notes fade out of the chroma anyway, it rolls
        // off, and what aliases lands there too, weakened.
        const int taps = 16 * decimation_ + 1;
        // The cutoff is in cycles per input sample. With a decimation of 6 it is 1/12, half the
        // decimated rate, and the filter has 97 taps.
        const double fc = 0.5 / decimation_;
        const double mid = (taps - 1) / 2.0;
        filter_.resize(size_t(taps));
        double sum = 0.0;
        for (int n = 0; n < taps; ++n) {
            const double x = n - mid;
            // At the centre tap the sinc takes its limit value, 2 * fc.
            const double sinc = x == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * x) / (kPi * x);
            const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * n / (taps - 1)) + 0.08 * std::cos(4.0 * kPi * n / (taps - 1));
            filter_[size_t(n)] = float(sinc * w);
            sum += sinc * w;
        }
        // Dividing by the tap sum gives a gain of one at DC, so the decimated amplitudes keep the
        // full-scale scale that the peak weights rely on.
        for (float& v : filter_)
            v = float(v / sum);
    }

    const int n = fftSize_;
    const int half = n / 2;
    hann_.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        hann_[size_t(i)] = 0.5 - 0.5 * std::cos(2.0 * kPi * i / n);
    int bits = 0;
    // bits is log2 of half, for example 12 for a half of 4096. Input is stored at bit-reversed
    // positions so that transform() can run in place.
    while ((1 << bits) < half)
        ++bits;
    bitReverse_.resize(size_t(half));
    for (uint32_t i = 0; i < uint32_t(half); ++i) {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    // A complex transform of size half needs half / 2 twiddles. transform() reads them with a
    // stride for the shorter stages.
    twRe_.resize(size_t(half / 2));
    twIm_.resize(size_t(half / 2));
    for (int j = 0; j < half / 2; ++j) {
        twRe_[size_t(j)] = std::cos(2.0 * kPi * j / half);
        twIm_[size_t(j)] = -std::sin(2.0 * kPi * j / half);
    }
    postRe_.resize(size_t(half));
    postIm_.resize(size_t(half));
    for (int k = 0; k < half; ++k) {
        postRe_[size_t(k)] = std::cos(2.0 * kPi * k / n);
        postIm_[size_t(k)] = -std::sin(2.0 * kPi * k / n);
    }
    re_.resize(size_t(half));
    im_.resize(size_t(half));
    mag_.assign(size_t(half), 0.0);
    prefix_.assign(size_t(half) + 1, 0.0);
    const double binHz = analysisRate_ / n;
    const double top = std::min(kMaxHz, 0.45 * analysisRate_);
    // lowBin_ is at least 3 and highBin_ at most half - 3, so the neighbours k - 1 and k + 1 are
    // always valid bins. At 7350 Hz the scan covers bins 43..3622, because 0.45 * 7350 = 3307.5
    // exceeds kMaxHz.
    lowBin_ = std::max(3, int(std::ceil(kMinHz / binHz)));
    highBin_ = std::min(half - 3, int(std::floor(top / binHz)));
}

std::span<const SpectralPeak> KeySpectrum::framePeaks(size_t frame) const
{
    // frame must be below frameCount(). A frame's peaks run from its own start to the next frame's
    // start; for the last frame they run to the end of peaks_.
    const size_t from = frameStart_[frame];
    const size_t to = frame + 1 < frameStart_.size() ? frameStart_[frame + 1] : peaks_.size();
    return std::span<const SpectralPeak>(peaks_).subspan(from, to - from);
}

void KeySpectrum::push(const float* samples, size_t count)
{
    if (decimation_ == 1) {
        signal_.insert(signal_.end(), samples, samples + count);
    } else {
        input_.insert(input_.end(), samples, samples + count);
        const size_t taps = filter_.size();
        // Each output is the dot product of the taps with the input starting at inputPos_, and
        // outputs start decimation_ samples apart, so only the kept samples are filtered. The
        // unused tail stays for the next call.
        while (inputPos_ + taps <= input_.size()) {
            const float* x = input_.data() + inputPos_;
            float acc = 0.f;
            for (size_t i = 0; i < taps; ++i)
                acc += x[i] * filter_[i];
            signal_.push_back(acc);
            inputPos_ += size_t(decimation_);
        }
        input_.erase(input_.begin(), input_.begin() + std::ptrdiff_t(inputPos_));
        inputPos_ = 0;
    }
    // Frames overlap by three quarters. Erasing only up to the next frame's start means blocks of
    // any size give the same frames as one long block.
    while (signalPos_ + size_t(fftSize_) <= signal_.size()) {
        analyseFrame(signal_.data() + signalPos_);
        signalPos_ += size_t(hop_);
    }
    signal_.erase(signal_.begin(), signal_.begin() + std::ptrdiff_t(signalPos_));
    signalPos_ = 0;
}

void KeySpectrum::transform()
{
    const int m = fftSize_ / 2;
    // This is an iterative radix-2 transform on bit-reversed input. The stride m / len turns the
    // table entry j * stride into exp(-2 pi i j / len).
    for (int len = 2; len <= m; len <<= 1) {
        const int half = len / 2;
        const int stride = m / len;
        for (int start = 0; start < m; start += len) {
            for (int j = 0; j < half; ++j) {
                const double wr = twRe_[size_t(j * stride)];
                const double wi = twIm_[size_t(j * stride)];
                const size_t a = size_t(start + j);
                const size_t b = a + size_t(half);
                const double vr = re_[b] * wr - im_[b] * wi;
                const double vi = re_[b] * wi + im_[b] * wr;
                re_[b] = re_[a] - vr;
                im_[b] = im_[a] - vi;
                re_[a] += vr;
                im_[a] += vi;
            }
        }
    }
}

void KeySpectrum::analyseFrame(const float* frame)
{
    const int n = fftSize_;
    const int m = n / 2;
    // A real transform of n points as a complex one of n / 2: even samples in
    // the real part, odd ones in the imaginary part.
    for (int i = 0; i < m; ++i) {
        const uint32_t r = bitReverse_[size_t(i)];
        re_[r] = hann_[size_t(2 * i)] * double(frame[2 * i]);
        im_[r] = hann_[size_t(2 * i + 1)] * double(frame[2 * i + 1]);
    }
    transform();
    const double scale = 4.0 / n; // a Hann-windowed sine of amplitude a peaks at a
    mag_[0] = 0.0;
    // The even-sample spectrum is E = (Z[k] + conj Z[m-k]) / 2 and the odd-sample one is O = (Z[k]
    // - conj Z[m-k]) / 2i; then X[k] = E + exp(-2 pi i k / n) O. Because k runs over 1..m-1, m - k
    // stays inside the array, and DC is dropped.
    for (int k = 1; k < m; ++k) {
        const double zr = re_[size_t(k)], zi = im_[size_t(k)];
        const double cr = re_[size_t(m - k)], ci = -im_[size_t(m - k)];
        const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
        const double orr = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
        const double xr = er + postRe_[size_t(k)] * orr - postIm_[size_t(k)] * oi;
        const double xi = ei + postRe_[size_t(k)] * oi + postIm_[size_t(k)] * orr;
        mag_[size_t(k)] = scale * std::sqrt(xr * xr + xi * xi);
    }
    // With these prefix sums, the mean of any bin range costs two lookups.
    for (int k = 0; k < m; ++k)
        prefix_[size_t(k) + 1] = prefix_[size_t(k)] + mag_[size_t(k)];

    // The start is recorded even for a frame without peaks, so frameCount() counts every analysed
    // frame.
    frameStart_.push_back(peaks_.size());
    const double binHz = analysisRate_ / n;
    const double quarterOctave = std::exp2(0.25);
    for (int k = lowBin_; k <= highBin_; ++k) {
        const double v = mag_[size_t(k)];
        // Neighbours only: bass notes a semitone apart are under three bins apart.
        if (!(v > kPeakFloor) || v <= mag_[size_t(k - 1)] || v < mag_[size_t(k + 1)])
            continue;
        // Background: the mean over half an octave around the peak.
        int lo = int(k / quarterOctave), hi = int(std::ceil(k * quarterOctave));
        // At least four bins lie on each side, and the peak's own bin is included. Examples: k =
        // 100 gives 84..119; k = 43 gives 36..52.
        lo = std::max(1, std::min(lo, k - 4));
        hi = std::min(m - 1, std::max(hi, k + 4));
        const double background = (prefix_[size_t(hi) + 1] - prefix_[size_t(lo)]) / double(hi - lo + 1);
        if (v < kPeakOverBackground * background)
            continue;
        // Adding 1e-30 keeps the logarithm finite when a neighbour is exactly zero. b needs no
        // offset because v is above kPeakFloor.
        const double a = std::log(mag_[size_t(k - 1)] + 1e-30);
        const double b = std::log(v);
        const double c = std::log(mag_[size_t(k + 1)] + 1e-30);
        const double denom = a - 2.0 * b + c;
        // A parabola is fitted through the three log magnitudes, and p is its vertex offset in
        // bins. A triple that is not concave (denom >= 0) keeps the bin centre.
        const double p = denom < 0.0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0;
        const double amp = std::exp(b - 0.25 * (a - c) * p);
        const double hz = (k + p) * binHz;
        // Example: bin 100 at 0.897 Hz per bin with p = 0 is 89.7 Hz, which gives a pitch of about
        // 41.47.
        peaks_.push_back({float(69.0 + 12.0 * std::log2(hz / 440.0)), float(amp - background)});
    }
}

} // namespace keydetect
