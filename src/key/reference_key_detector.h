#pragma once

#include <QString>

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "key/key_detector.h"

// The first estimator: twelve major profiles scored against magnitude sums of
// 4096-point transforms. Kept as the baseline the key accuracy benchmark
// compares the detector with; the player does not use it.
namespace keyref {

// Blocking; decodes the file itself (mono, at the file's own rate). tuningCents stays unknown.
KeyDetectionResult detectKeyFromFile(const QString& path);

inline constexpr int kFftSize = 4096;
inline constexpr int kHopSize = 2048;
inline constexpr int kMaxSeconds = 90;
inline constexpr double kMinHz = 55.0;
inline constexpr double kMaxHz = 5000.0;
inline constexpr double kUncertainMargin = 0.06;
// Krumhansl-Kessler major profile, index 0 = tonic, ascending by semitone.
inline constexpr std::array<double, 12> kMajorProfile = {
    6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};

using Chroma = std::array<double, 12>; // pitch class 0 = kTonics[0]

// In-place forward radix-2 FFT, no scaling; size must be a power of two.
void fftRadix2(std::vector<std::complex<double>>& a);

// Sums FFT magnitudes of Hann-windowed frames into pitch classes.
class ChromaAccumulator {
public:
    explicit ChromaAccumulator(int sampleRate);
    // window holds kFftSize mono samples.
    void addWindow(const float* window);
    // Sums of every window added so far.
    const Chroma& chroma();

private:
    void transform(bool pair);

    std::vector<double> hann_;
    std::vector<int> binClass_; // pitch class per bin, -1 when outside kMinHz..kMaxHz
    std::vector<uint32_t> bitReverse_;
    std::vector<std::complex<double>> twiddle_; // exp(-2 pi i k / kFftSize), k < kFftSize / 2
    std::vector<double> re_, im_;
    bool pending_ = false; // re_ holds a window waiting for a partner
    Chroma chroma_{};
};

// The same correlation as the detector's own.
using keydetect::pearson;
// Correlation of the chroma with the major profile rotated to each tonic.
std::array<double, 12> majorKeyScores(const Chroma& chroma);
// Best tonic (ties to the lower one) and the uncertainty flag; always ok.
KeyDetectionResult pickMajorKey(const std::array<double, 12>& scores);
// Empty result for a chroma without energy (silence).
KeyDetectionResult keyFromChroma(const Chroma& chroma);

} // namespace keyref
