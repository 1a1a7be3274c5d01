#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <span>
#include <vector>

#include "key/key_spectrum.h"

// Estimates the key of a song and its tuning from its first 90 seconds. The
// key is reported as a major key id: a minor song comes out as its relative
// major (A minor gives C_major), as numbered notation writes it.
struct KeyDetectionResult {
    QString keyId;          // winning major key id; empty unless ok
    bool uncertain = false; // another major key id scored within kUncertainMargin
    // When uncertain: the runner-up major key id, the other key the music may
    // be in. Close calls flip between the two under small changes (a transposed
    // or slowed copy), so the window names both.
    QString alternativeKeyId;
    bool ok = false;
    double tuningCents = 0.0; // the song's tuning against A = 440 Hz, -50..+50; see tuningKnown
    bool tuningKnown = false; // tuningCents was measured (only when ok)
};

// Blocking; decodes the file itself (mono, at the file's own rate). Safe on any
// thread. When cancel becomes true the read stops at the next block and the
// result is empty.
KeyDetectionResult detectKeyFromFile(const QString& path, const std::atomic<bool>* cancel = nullptr);

namespace keydetect {

inline constexpr int kMaxSeconds = 90;
inline constexpr int kReadBlock = 8192; // frames per read; cancel is checked between reads
inline constexpr int kLowestNote = 28;  // E1, MIDI numbering
inline constexpr int kHighestNote = 103; // G7
// Notes count fully from E2 to C7 and fade out towards either end (noteWeight).
inline constexpr int kFullFromNote = 40; // E2
inline constexpr int kFullToNote = 96;   // C7
inline constexpr double kUncertainMargin = 0.06;
// A chroma whose spread (standard deviation over mean) is below this holds
// nearly every pitch class alike: dense distortion, noise or atonal music.
// Correlation scales any small tilt of it up to a confident-looking score, so
// its estimate is marked uncertain whatever the margin. Temperley's major
// profile itself spreads 0.37; recordings mostly 0.4 and more.
inline constexpr double kFlatChroma = 0.25;
// The tuning is taken only when the mode of the peaks' deviations holds this
// many times the share of a flat histogram.
inline constexpr double kTuningPeakRatio = 1.6;
// Note levels are compressed per frame, log(1 + kCompression * level / loudest):
// key profiles count how often and how long notes sound, not how loud.
inline constexpr double kCompression = 10.0;
// Temperley's key profiles (Kostka-Payne), index 0 = tonic, ascending by semitone.
inline constexpr std::array<double, 12> kMajorProfile = {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0};
inline constexpr std::array<double, 12> kMinorProfile = {5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 1.5, 4.0};

using Chroma = std::array<double, 12>; // pitch class 0 = kTonics[0]
using NoteSpectrum = std::array<double, kHighestNote - kLowestNote + 1>; // index 0 = kLowestNote

struct Tuning {
    double cents = 0.0; // -50..+50
    bool known = false;
};

// The offset shared by the peaks from the equal-tempered grid at A = 440 Hz:
// the mode of their weighted deviations on a circle of one semitone, refined by
// the mean of the deviations near it. Unknown without peaks, and when the mode
// stands out too little (kTuningPeakRatio): the song is then read at A = 440 Hz.
Tuning estimateTuning(std::span<const SpectralPeak> peaks);

// Peaks of one frame on semitones, after removing the tuning offset. A peak
// away from its semitone's centre counts less (cos^2 of the distance).
NoteSpectrum noteSpectrum(std::span<const SpectralPeak> peaks, double tuningCents);
// Takes from each note the part its lower notes explain as their overtones
// (harmonics 2 to 6), lowest note first.
void suppressHarmonics(NoteSpectrum& notes);
Chroma foldToChroma(const NoteSpectrum& notes);

// Pearson correlation; 0 when either series is flat.
double pearson(const Chroma& a, const Chroma& b);

struct KeyScores {
    std::array<double, 12> major{}; // by tonic
    std::array<double, 12> minor{}; // by tonic
};
KeyScores keyScores(const Chroma& chroma);
// Each major key id scores the better of its major key and its relative minor;
// the best id wins (ties to the lower tonic), uncertain when the runner-up id
// is within kUncertainMargin or when unsure is set; the runner-up is then named
// as the alternative. Always ok.
KeyDetectionResult pickKey(const KeyScores& scores, bool unsure = false);
// Empty result for a chroma without energy (silence); uncertain also when
// the chroma is flat (kFlatChroma), with the runner-up as the alternative.
KeyDetectionResult keyFromChroma(const Chroma& chroma);
// Standard deviation over mean of the twelve pitch classes; 0 without energy.
double chromaSpread(const Chroma& chroma);

// What the estimate was made from, for benchmarks and diagnosis.
struct Analysis {
    bool ok = false;      // the file was read and held at least one complete frame
    Tuning tuning;
    std::vector<NoteSpectrum> frames; // note levels per frame, after the tuning offset
    Chroma chroma{};      // what the key was scored on
    KeyScores scores;
};
Analysis analyzeFile(const QString& path, const std::atomic<bool>* cancel = nullptr);
// Median of each note's level over five frames: what lasts stays.
std::vector<NoteSpectrum> sustainedNotes(const std::vector<NoteSpectrum>& frames);
// log(1 + kCompression * level / loudest) of each note in one frame.
void compressLevels(NoteSpectrum& notes);
// How much a note counts towards the chroma: 1 from kFullFromNote to
// kFullToNote, falling as a raised cosine to nearly 0 at the range's ends. A
// transposed song moves notes across the ends; faded, they change its chroma
// little instead of appearing or vanishing whole. The fade at the bottom also
// keeps the sub-bass, where a kick drum's body looks like a note and
// processing smears it, from weighing as much as the harmony.
double noteWeight(int note);
// The chroma the key is scored on, from the frames' note levels.
Chroma chromaOf(const std::vector<NoteSpectrum>& frames);

} // namespace keydetect
