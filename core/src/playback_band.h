#pragma once

#include "sorvane_touch.h"

#include <rubberband/RubberBandStretcher.h>

#include <cstdint>
#include <memory>

// The high-quality time-stretch processor: Rubber Band's finer engine in
// real-time mode, formants shifted with the pitch. Every buffer is made here;
// with at most maxFeed frames fed while its output is empty it never grows
// one, so feeding and taking are safe on the audio thread.
//
// Real-time mode leaves latency to the caller: each stream starts with the
// stretcher's preferred pad of silence and its start delay is dropped from
// the output, so output frame n stands for input frame n * tempo, as the
// standard processor's does.
class PlaybackBand : public sorvane::Stretcher {
public:
    PlaybackBand(uint32_t rate, int channels, uint32_t maxFeed);

    void setParams(int semitones, int cents, int tempoPercent) override;
    void setTempoPercent(int tempoPercent) override;
    void putSamples(const float* samples, uint32_t frames) override;
    uint32_t receiveSamples(float* out, uint32_t maxFrames) override;
    uint32_t numSamples() const override;
    void clear() override;
    void flushWithoutAllocating() override;
    uint64_t heldInputFrames() const override;
    void dropOutput(uint64_t frames) override;
    bool costly() const override { return true; }
    // The pitch is set as a ratio of two whole numbers below kMaxTerm:
    // Rubber Band's resampler sizes a table by the ratio's numerator and
    // grows it as it meets larger ones, which would allocate here.
    bool setPitchLive(int semitones, int cents) override;
    // Building: one of two pitches (k = 0, 1) whose tables are the largest
    // any pitch can need, so that a pitch set later never grows one.
    void setWidestPitch(int k);
    uint64_t owedFrames() const override;
    void putSilence(uint32_t frames) override;
    double outputPerInput() const override { return 1.0 / tempo_; }

private:
    static constexpr int kMaxChannels = 2;
    static constexpr uint32_t kSilenceFrames = 1024;
    static constexpr int kMaxTerm = 4000;

    void feed(const float* samples, uint32_t frames);
    void process(uint32_t frames);
    // Drops what is left of the start delay from the output.
    void skipDelay();

    RubberBand::RubberBandStretcher band_;
    int channels_;
    uint32_t maxFeed_;
    double tempo_ = 1.0;
    std::unique_ptr<float[]> planes_;  // maxFeed_ frames per channel, in and out
    std::unique_ptr<float[]> silence_; // interleaved
    size_t delay_ = 0;                 // output frames of the start pad still to drop
    uint64_t drop_ = 0;                // output frames of the song still to drop
    // Output frames the input fed since the last clear stands for, and how
    // many of them were taken out.
    double expectedOut_ = 0;
    uint64_t taken_ = 0;
    double songOut_ = 0;
    // After a flush only the frames the stream stands for are handed out.
    bool limited_ = false;
    uint64_t limit_ = 0;
    bool silenceInInput_ = false;
};
