/*
 * Estimates a major key by building a chroma from overlapping Hann-windowed transforms and
 * correlating it with a rotated major profile. detectKeyFromFile streams decoded samples in
 * windows of kFftSize with a kHopSize hop, up to kMaxSeconds, into a ChromaAccumulator. The
 * accumulator pairs consecutive windows into one complex transform and adds each usable bin's
 * magnitude to its pitch class. chroma() must be called last, because it flushes an unpaired
 * window. keyFromChroma then scores the twelve tonics and pickMajorKey picks the best one and
 * flags a narrow margin.
 */
#include "key/reference_key_detector.h"

#include "ff_pcm.h"
#include "key/key_id.h"
#include "library/native_names.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace keyref {

void fftRadix2(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    // j is the bit-reversed counterpart of i, advanced by adding one in reversed bit order. The i
    // < j test swaps each pair only once.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        // The twiddle advances by repeated multiplication with step rather than from a table.
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        const size_t half = len / 2;
        for (size_t start = 0; start < n; start += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t j = 0; j < half; ++j) {
                const std::complex<double> u = a[start + j];
                const std::complex<double> v = a[start + j + half] * w;
                a[start + j] = u + v;
                a[start + j + half] = u - v;
                w *= step;
            }
        }
    }
}

ChromaAccumulator::ChromaAccumulator(int sampleRate)
    : hann_(kFftSize), binClass_(kFftSize / 2, -1), bitReverse_(kFftSize), twiddle_(kFftSize / 2),
      re_(kFftSize), im_(kFftSize)
{
    for (int i = 0; i < kFftSize; ++i)
        hann_[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (kFftSize - 1));
    // DC and Nyquist never count.
    for (int k = 1; k < kFftSize / 2; ++k) {
        // Example at 44100 Hz: bins are about 10.77 Hz wide, so bins 6..464 are classed. Bin 41
        // (441.4 Hz) rounds to note 69, which is class 9.
        const double f = double(sampleRate) * k / kFftSize;
        if (f < kMinHz || f > kMaxHz)
            continue;
        const long midi = std::lround(69.0 + 12.0 * std::log2(f / 440.0));
        binClass_[k] = int(((midi % 12) + 12) % 12);
    }
    int bits = 0;
    while ((1 << bits) < kFftSize)
        ++bits;
    for (uint32_t i = 0; i < uint32_t(kFftSize); ++i) {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1u) << (bits - 1 - b);
        bitReverse_[i] = r;
    }
    for (int k = 0; k < kFftSize / 2; ++k)
        twiddle_[k] = std::polar(1.0, -2.0 * std::numbers::pi * k / kFftSize);
}

void ChromaAccumulator::addWindow(const float* window)
{
    // Two real windows share one complex transform: the first goes into the
    // real part, the second into the imaginary part.
    std::vector<double>& dst = pending_ ? im_ : re_;
    // bitReverse_ is a permutation, so every entry of dst is overwritten, including what the
    // previous transform left there.
    for (int i = 0; i < kFftSize; ++i)
        dst[bitReverse_[i]] = hann_[i] * double(window[i]);
    if (pending_) {
        pending_ = false;
        transform(true);
    } else {
        pending_ = true;
    }
}

const Chroma& ChromaAccumulator::chroma()
{
    // im_ still holds the previous transform's output, so it is zeroed before an odd window is
    // transformed alone. After this flush, the next addWindow starts a new pair.
    if (pending_) {
        pending_ = false;
        std::fill(im_.begin(), im_.end(), 0.0);
        transform(false);
    }
    return chroma_;
}

void ChromaAccumulator::transform(bool pair)
{
    // The radix-2 transform of fftRadix2 on bit-reversed input, with tabled
    // twiddles and split arrays: this runs about a thousand times per song.
    for (int len = 2; len <= kFftSize; len <<= 1) {
        const int half = len / 2;
        // The stride maps j to the table entry exp(-2 pi i j / len).
        const int stride = kFftSize / len;
        for (int start = 0; start < kFftSize; start += len) {
            for (int j = 0; j < half; ++j) {
                const double wr = twiddle_[j * stride].real();
                const double wi = twiddle_[j * stride].imag();
                const int a = start + j;
                const int b = a + half;
                const double vr = re_[b] * wr - im_[b] * wi;
                const double vi = re_[b] * wi + im_[b] * wr;
                re_[b] = re_[a] - vr;
                im_[b] = im_[a] - vi;
                re_[a] += vr;
                im_[a] += vi;
            }
        }
    }
    for (int k = 1; k < kFftSize / 2; ++k) {
        const int p = binClass_[k];
        if (p < 0)
            continue;
        if (!pair) {
            chroma_[p] += std::sqrt(re_[k] * re_[k] + im_[k] * im_[k]);
            continue;
        }
        // Z = A + iB with A, B real: A[k] = (Z[k] + conj Z[N-k]) / 2, B[k] = (Z[k] - conj Z[N-k]) / 2i.
        const double zr = re_[k], zi = im_[k];
        const double cr = re_[kFftSize - k], ci = -im_[kFftSize - k];
        const double ar = zr + cr, ai = zi + ci;
        const double br = zr - cr, bi = zi - ci;
        // Dividing by 2i only rotates, so |A[k]| = |Z + conj Z[N-k]| / 2 and |B[k]| = |Z - conj
        // Z[N-k]| / 2. Both windows' magnitudes are added.
        chroma_[p] += 0.5 * (std::sqrt(ar * ar + ai * ai) + std::sqrt(br * br + bi * bi));
    }
}

std::array<double, 12> majorKeyScores(const Chroma& chroma)
{
    std::array<double, 12> scores{};
    for (int t = 0; t < 12; ++t) {
        Chroma rotated{};
        for (int i = 0; i < 12; ++i)
            rotated[i] = kMajorProfile[(i - t + 12) % 12];
        scores[t] = pearson(chroma, rotated);
    }
    return scores;
}

KeyDetectionResult pickMajorKey(const std::array<double, 12>& scores)
{
    // Both start below -1, the lowest correlation, so the first score always replaces them.
    double best = -2.0, second = -2.0;
    int bestTonic = 0;
    for (int t = 0; t < 12; ++t) {
        // Strict comparison: among equal scores the lowest tonic stays.
        if (scores[t] > best) {
            second = best;
            best = scores[t];
            bestTonic = t;
        } else if (scores[t] > second) {
            second = scores[t];
        }
    }
    KeyDetectionResult result;
    result.ok = true;
    result.keyId = keyIdFromParts(bestTonic, false);
    // Example: a best of 0.80 against 0.76 gives a margin of 0.04, which is uncertain. An exact
    // tie moves best into second, so the margin is 0.
    result.uncertain = (best - second) < kUncertainMargin;
    return result;
}

KeyDetectionResult keyFromChroma(const Chroma& chroma)
{
    double energy = 0.0;
    for (double c : chroma)
        energy += c;
    // The negated test also rejects a NaN sum.
    if (!(energy > 1e-9))
        return {};
    return pickMajorKey(majorKeyScores(chroma));
}

KeyDetectionResult detectKeyFromFile(const QString& path)
{
    FfPcm reader;
    if (path.isEmpty() || reader.openPathUtf8(nativePath(path).constData(), 1) != 0)
        return {};
    const int rate = reader.sampleRate() > 0 ? int(reader.sampleRate()) : 44100;
    // The cap at 44100 Hz is 3,969,000 frames.
    const uint64_t maxFrames = uint64_t(double(rate) * kMaxSeconds);

    // Streams the windows instead of holding all 90 s: same frames, same sums.
    ChromaAccumulator accumulator(rate);
    std::vector<float> window(kFftSize);
    uint64_t total = 0;
    bool ended = false;
    auto fill = [&](float* dst, uint64_t want) -> uint64_t {
        // Because got is capped to want, total never exceeds maxFrames, and this subtraction
        // cannot wrap. Once the cap is reached, want is 0 and the read ends.
        want = std::min(want, maxFrames - total);
        uint64_t got = 0;
        if (want > 0 && reader.readFrames(dst, want, &got) != 0)
            ended = true;
        got = std::min(got, want);
        total += got;
        if (got < want)
            ended = true;
        return got;
    };

    // A file shorter than one window gives an empty result.
    if (fill(window.data(), kFftSize) < uint64_t(kFftSize))
        return {};
    accumulator.addWindow(window.data());
    while (!ended) {
        // The second half of the window is kept and kHopSize new samples are appended after it. A
        // short final hop is dropped.
        std::copy(window.begin() + kHopSize, window.end(), window.begin());
        if (fill(window.data() + (kFftSize - kHopSize), kHopSize) < uint64_t(kHopSize))
            break;
        accumulator.addWindow(window.data());
    }
    reader.close();
    return keyFromChroma(accumulator.chroma());
}

} // namespace keyref
