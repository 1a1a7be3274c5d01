/*
 * Reads up to kMaxSeconds of a file as mono PCM, feeds it to KeySpectrum and turns the spectral
 * peaks into a major key id with a tuning offset. analyzeFile estimates one tuning from all peaks,
 * then maps each frame's peaks to semitone levels shifted by it. chromaOf median-filters those
 * frames over time, removes overtones, compresses and weights levels per frame, and folds them
 * into twelve pitch classes. keyScores correlates that chroma with all 24 rotated profiles, and
 * pickKey merges each major with its relative minor before choosing. detectKeyFromFile runs the
 * chain and copies the tuning into the result only when a key was found.
 */
#include "key/key_detector.h"

#include "ff_pcm.h"
#include "key/key_id.h"
#include "library/native_names.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace keydetect {
namespace {

constexpr double kPi = std::numbers::pi;

// Signed distance of cents from the nearest multiple of 100, in -50..+50.
double wrapCents(double cents)
{
    // Examples: 130 gives 130 - 100 * 1 = 30; 170 gives 170 - 200 = -30; 50 rounds away from zero
    // and gives -50.
    return cents - 100.0 * std::round(cents / 100.0);
}

} // namespace

Tuning estimateTuning(std::span<const SpectralPeak> peaks)
{
    constexpr int kBins = 100; // one cent each, around the circle of one semitone
    std::array<double, kBins> histogram{};
    double total = 0.0;
    for (const SpectralPeak& p : peaks) {
        if (!(p.weight > 0.f))
            continue;
        const double dev = wrapCents(100.0 * p.pitch);
        // Maps -50..50 cents onto bins 0..99, with +50 wrapping to bin 0 beside -50; a deviation
        // of -12.3 lands in bin floor(37.7) = 37.
        const int bin = (int(std::floor(dev + 50.0)) % kBins + kBins) % kBins;
        histogram[size_t(bin)] += p.weight;
        total += p.weight;
    }
    // No peak with positive weight leaves the tuning unknown at 0 cents.
    if (!(total > 0.0))
        return {};
    // Smooth over +-5 cents: vibrato and stretched partials spread the peaks.
    int best = 0;
    double bestValue = -1.0;
    for (int b = 0; b < kBins; ++b) {
        double v = 0.0;
        for (int d = -5; d <= 5; ++d)
            v += (6 - std::abs(d)) * histogram[size_t((b + d + kBins) % kBins)];
        if (v > bestValue) {
            bestValue = v;
            best = b;
        }
    }
    // Bin b covers deviations b-50 to b-49, so this is its centre; bin 62 gives a mode of 12.5
    // cents.
    const double mode = best - 50.0 + 0.5;
    // A flat histogram (dense, noisy or smeared spectra) has no tuning to
    // offer: its mode is chance, and folding at a chance offset blurs the chroma.
    if (bestValue < kTuningPeakRatio * 36.0 * total / kBins)
        return {};
    // Circular mean of the deviations within 15 cents of the mode.
    double s = 0.0, c = 0.0;
    for (const SpectralPeak& p : peaks) {
        if (!(p.weight > 0.f))
            continue;
        const double dev = wrapCents(100.0 * p.pitch);
        // The distance is wrapped, so a deviation of -48 stays within reach of a mode of 48
        // (distance 4).
        if (std::abs(wrapCents(dev - mode)) > 15.0)
            continue;
        // One semitone spans the full circle, so -50 and +50 cents are the same angle and average
        // correctly.
        const double angle = 2.0 * kPi * dev / 100.0;
        s += p.weight * std::sin(angle);
        c += p.weight * std::cos(angle);
    }
    Tuning t;
    t.known = true;
    // Peaks that cancel exactly leave no direction for atan2, so the histogram mode is used
    // instead.
    t.cents = (s == 0.0 && c == 0.0) ? mode : 100.0 * std::atan2(s, c) / (2.0 * kPi);
    t.cents = std::clamp(t.cents, -50.0, 50.0);
    return t;
}

NoteSpectrum noteSpectrum(std::span<const SpectralPeak> peaks, double tuningCents)
{
    NoteSpectrum notes{};
    const double shift = tuningCents / 100.0;
    for (const SpectralPeak& p : peaks) {
        const double pitch = double(p.pitch) - shift;
        const long note = std::lround(pitch);
        // Example with tuning +20 cents: a peak at 57.3 becomes 57.1, note 57, weight cos^2(0.1
        // pi), about 0.90; a peak halfway between semitones gets 0.
        if (note < kLowestNote || note > kHighestNote || !(p.weight > 0.f))
            continue;
        const double w = std::cos(kPi * (pitch - double(note)));
        notes[size_t(note - kLowestNote)] += double(p.weight) * w * w;
    }
    return notes;
}

void suppressHarmonics(NoteSpectrum& notes)
{
    // Semitones above the fundamental of harmonics 2..6, and the share of the
    // fundamental's level taken from each.
    constexpr int kInterval[] = {12, 19, 24, 28, 31};
    constexpr double kShare[] = {0.6, 0.36, 0.22, 0.13, 0.08};
    // Works upwards in place, so a note already reduced as someone's overtone subtracts only its
    // remainder from its own overtones; levels 1.0 and 0.8 an octave apart leave 0.2 on top.
    for (size_t m = 0; m < notes.size(); ++m) {
        for (int h = 0; h < 5; ++h) {
            const size_t t = m + size_t(kInterval[h]);
            if (t < notes.size())
                notes[t] = std::max(0.0, notes[t] - kShare[h] * notes[m]);
        }
    }
}

Chroma foldToChroma(const NoteSpectrum& notes)
{
    Chroma chroma{};
    // Pitch class is the MIDI note modulo 12, so index 0 (note 28) adds to class 4.
    for (size_t i = 0; i < notes.size(); ++i)
        chroma[(size_t(kLowestNote) + i) % 12] += notes[i];
    return chroma;
}

double pearson(const Chroma& a, const Chroma& b)
{
    double ma = 0.0, mb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(a.size());
    mb /= double(b.size());
    double num = 0.0, sa = 0.0, sb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - ma;
        const double db = b[i] - mb;
        num += da * db;
        sa += da * da;
        sb += db * db;
    }
    // Either series flat would divide by zero, so no correlation is reported.
    if (sa <= 1e-12 || sb <= 1e-12)
        return 0.0;
    return num / std::sqrt(sa * sb);
}

KeyScores keyScores(const Chroma& chroma)
{
    KeyScores scores;
    for (int t = 0; t < 12; ++t) {
        Chroma major{}, minor{};
        for (int i = 0; i < 12; ++i) {
            // Rotates the profile so its tonic entry lands on pitch class t; for t = 2, class 4
            // takes the profile's entry 2.
            major[size_t(i)] = kMajorProfile[size_t((i - t + 12) % 12)];
            minor[size_t(i)] = kMinorProfile[size_t((i - t + 12) % 12)];
        }
        scores.major[size_t(t)] = pearson(chroma, major);
        scores.minor[size_t(t)] = pearson(chroma, minor);
    }
    return scores;
}

KeyDetectionResult pickKey(const KeyScores& scores, bool unsure)
{
    // Correlations lie in -1..1, so the first tonic always replaces -2.
    double best = -2.0, second = -2.0;
    int bestTonic = 0, secondTonic = -1;
    for (int t = 0; t < 12; ++t) {
        // The minor key three semitones below shares this major's notation.
        const double s = std::max(scores.major[size_t(t)], scores.minor[size_t((t + 9) % 12)]);
        // Strict comparison: among equal scores the lowest tonic stays.
        if (s > best) {
            second = best;
            // On the first tonic there was no earlier winner, so no runner-up is named yet.
            secondTonic = best > -2.0 ? bestTonic : -1;
            best = s;
            bestTonic = t;
        } else if (s > second) {
            second = s;
            secondTonic = t;
        }
    }
    KeyDetectionResult result;
    result.ok = true;
    result.keyId = keyIdFromParts(bestTonic, false);
    // Example: best 0.80 and runner-up 0.76 differ by 0.04, under the 0.06 margin, so the result
    // is uncertain.
    result.uncertain = unsure || (best - second) < kUncertainMargin;
    if (result.uncertain && secondTonic >= 0)
        result.alternativeKeyId = keyIdFromParts(secondTonic, false);
    return result;
}

double chromaSpread(const Chroma& chroma)
{
    double mean = 0.0;
    for (double c : chroma)
        mean += c / 12.0;
    // Population standard deviation over the mean; twelve equal classes give 0.
    if (!(mean > 1e-12))
        return 0.0;
    double var = 0.0;
    for (double c : chroma)
        var += (c - mean) * (c - mean) / 12.0;
    return std::sqrt(var) / mean;
}

KeyDetectionResult keyFromChroma(const Chroma& chroma)
{
    double energy = 0.0;
    for (double c : chroma)
        energy += c;
    // Silence yields a result with ok false.
    if (!(energy > 1e-9))
        return {};
    return pickKey(keyScores(chroma), chromaSpread(chroma) < kFlatChroma);
}

std::vector<NoteSpectrum> sustainedNotes(const std::vector<NoteSpectrum>& frames)
{
    // Any note, however short, shows in about four frames in a row (a transform
    // spans four hops); a peak that noise or a drum throws up at some note
    // rarely stays. The median of five frames keeps the first and drops the second.
    constexpr size_t kSpan = 5;
    // Too few frames for one window are returned unfiltered.
    if (frames.size() < kSpan)
        return frames;
    std::vector<NoteSpectrum> out(frames.size());
    std::array<double, kSpan> v{};
    for (size_t f = 0; f < frames.size(); ++f) {
        // Windows are centred except at the ends: for ten frames, frame 0 uses 0..4, frame 5 uses
        // 3..7 and frame 9 uses 5..9.
        const size_t from = std::min(f >= kSpan / 2 ? f - kSpan / 2 : 0, frames.size() - kSpan);
        for (size_t n = 0; n < out[f].size(); ++n) {
            for (size_t k = 0; k < kSpan; ++k)
                v[k] = frames[from + k][n];
            // nth_element reorders only the scratch copy, which is refilled for every note.
            std::nth_element(v.begin(), v.begin() + kSpan / 2, v.end());
            out[f][n] = v[kSpan / 2];
        }
    }
    return out;
}

void compressLevels(NoteSpectrum& notes)
{
    double loudest = 0.0;
    for (double v : notes)
        loudest = std::max(loudest, v);
    // An all-zero frame stays zero. Otherwise the loudest note becomes log1p(10), about 2.40, and
    // one a tenth as loud becomes log1p(1), about 0.69.
    if (loudest > 0.0) {
        for (double& v : notes)
            v = std::log1p(kCompression * v / loudest);
    }
}

double noteWeight(int note)
{
    if (note < kLowestNote || note > kHighestNote)
        return 0.0;
    if (note < kFullFromNote)
        return 0.5 - 0.5 * std::cos(kPi * (note - kLowestNote + 0.5) / (kFullFromNote - kLowestNote));
    if (note > kFullToNote)
        return 0.5 - 0.5 * std::cos(kPi * (kHighestNote - note + 0.5) / (kHighestNote - kFullToNote));
    return 1.0;
}

Chroma chromaOf(const std::vector<NoteSpectrum>& frames)
{
    NoteSpectrum weights{};
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = noteWeight(kLowestNote + int(i));
    Chroma chroma{};
    // Each frame is copied, so the processing leaves the input frames unchanged; since compression
    // normalises every frame to its loudest note, loud passages weigh no more than quiet ones.
    for (NoteSpectrum notes : sustainedNotes(frames)) {
        suppressHarmonics(notes);
        compressLevels(notes);
        for (size_t i = 0; i < notes.size(); ++i)
            notes[i] *= weights[i];
        const Chroma c = foldToChroma(notes);
        for (size_t i = 0; i < 12; ++i)
            chroma[i] += c[i];
    }
    return chroma;
}

Analysis analyzeFile(const QString& path, const std::atomic<bool>* cancel)
{
    // A null cancel pointer means the analysis is never cancelled.
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    Analysis a;
    if (path.isEmpty() || cancelled())
        return a;
    FfPcm reader;
    if (reader.openPathUtf8(nativePath(path).constData(), 1) != 0)
        return a;
    // An unknown rate falls back to 44100, so 90 seconds means 3,969,000 frames.
    const int rate = reader.sampleRate() > 0 ? int(reader.sampleRate()) : 44100;
    const uint64_t maxFrames = uint64_t(rate) * kMaxSeconds;

    KeySpectrum spectrum(rate);
    std::vector<float> block(kReadBlock);
    uint64_t total = 0;
    while (total < maxFrames) {
        if (cancelled())
            return a;
        // The last read is shortened so no more than maxFrames are ever pushed.
        const uint64_t want = std::min<uint64_t>(block.size(), maxFrames - total);
        uint64_t got = 0;
        const bool failed = reader.readFrames(block.data(), want, &got) != 0;
        // Frames read before an error are still analysed; a short read marks the end of the file.
        got = std::min(got, want);
        spectrum.push(block.data(), size_t(got));
        total += got;
        if (failed || got < want)
            break;
    }
    reader.close();
    // Cancellation after reading, or too little audio for one complete frame, leaves ok false.
    if (cancelled() || spectrum.frameCount() == 0)
        return a;

    a.ok = true;
    a.tuning = estimateTuning(spectrum.allPeaks());
    a.frames.reserve(spectrum.frameCount());
    for (size_t f = 0; f < spectrum.frameCount(); ++f)
        a.frames.push_back(noteSpectrum(spectrum.framePeaks(f), a.tuning.cents));
    a.chroma = chromaOf(a.frames);
    a.scores = keyScores(a.chroma);
    return a;
}

} // namespace keydetect

KeyDetectionResult detectKeyFromFile(const QString& path, const std::atomic<bool>* cancel)
{
    using namespace keydetect;
    const Analysis a = analyzeFile(path, cancel);
    if (!a.ok)
        return {};
    // A file that decodes to silence still gives a result that is not ok.
    KeyDetectionResult result = keyFromChroma(a.chroma);
    if (result.ok) {
        result.tuningKnown = a.tuning.known;
        result.tuningCents = a.tuning.cents;
    }
    return result;
}
