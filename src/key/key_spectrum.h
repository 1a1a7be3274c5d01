#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace keydetect {

// One spectral peak, located between bins.
struct SpectralPeak {
    float pitch;  // continuous MIDI note number at A = 440 Hz (69 = A4)
    float weight; // amplitude above the local background; a full-scale sine gives about 1
};

// Spectral peaks of a mono signal, frame by frame, for key and tuning analysis.
// The signal is low-passed and decimated to about 7-8 kHz so that a transform
// of about a second (bins near 1 Hz) stays cheap: a semitone in the bass is
// only 2.4 Hz wide at 41 Hz, too narrow for the usual 10 Hz bins.
class KeySpectrum {
public:
    static constexpr double kMinHz = 38.0;   // just below E1
    static constexpr double kMaxHz = 3250.0; // just above G7

    explicit KeySpectrum(int sampleRate);

    // Samples at the input rate, in any block sizes; complete frames are analysed at once.
    void push(const float* samples, size_t count);

    size_t frameCount() const { return frameStart_.size(); }
    std::span<const SpectralPeak> framePeaks(size_t frame) const;
    std::span<const SpectralPeak> allPeaks() const { return peaks_; }

    double analysisRate() const { return analysisRate_; }
    int fftSize() const { return fftSize_; }
    int decimation() const { return decimation_; }

private:
    void analyseFrame(const float* frame);
    void transform(); // complex FFT of size fftSize_ / 2 on re_, im_ (bit-reversed input)

    int decimation_ = 1;
    double analysisRate_ = 0.0;
    int fftSize_ = 0;
    int hop_ = 0;
    std::vector<float> filter_;  // low-pass taps at the input rate
    std::vector<float> input_;   // input waiting for the filter
    size_t inputPos_ = 0;        // next output's first input sample
    std::vector<float> signal_;  // decimated samples not yet past the last frame
    size_t signalPos_ = 0;       // start of the next frame in signal_
    std::vector<double> hann_;
    std::vector<uint32_t> bitReverse_;
    std::vector<double> twRe_, twIm_;    // twiddles of the half-size transform
    std::vector<double> postRe_, postIm_; // exp(-2 pi i k / N) for splitting the real transform
    std::vector<double> re_, im_, mag_, prefix_;
    int lowBin_ = 0, highBin_ = 0;
    std::vector<SpectralPeak> peaks_;
    std::vector<size_t> frameStart_;
};

} // namespace keydetect
