#pragma once

#include <string>
#include <vector>

// Generated music in a known key, for key detection tests and the key
// accuracy benchmark: chord progressions with several voicings and
// instruments, optional drums and detuning. Mono, synthesised here and
// encoded by the ffmpeg command-line tool into the container of the suffix.
namespace kfx {

enum class Voicing {
    Block,    // root-position triad around the piece's octave
    Open,     // bass root an octave down, then fifth and tenth above it
    Arpeggio, // chord tones one after another over a held bass
    Melody,   // soft block chords under a melody of scale tones
};

enum class Instrument {
    Sine,
    Saw,    // all harmonics, 1/h
    Square, // odd harmonics, 1/h
    Piano,  // decaying, slightly stretched partials
    Organ,  // a few drawbar partials, steady
    Strings // saw with vibrato and a slow attack
};

struct Piece {
    int tonic = 0;      // 0 = C ... 11 = B
    bool minor = false; // natural minor, unless harmonicMinor
    bool harmonicMinor = false; // minor with a raised seventh in V, vii and the melody
    std::vector<int> degrees{1, 4, 5, 1};
    double secondsPerChord = 2.0;
    double seconds = 16.0; // the progression repeats to fill this
    int octave = 4;        // octave of the tonic (4: middle C)
    Voicing voicing = Voicing::Block;
    Instrument instrument = Instrument::Sine;
    double detuneCents = 0.0; // whole piece off concert pitch
    bool drums = false;
    double drumGain = 1.0; // drum level against the default mix
    bool bass = false; // a plucked bass line on the chord roots between E1 and E3
    int rate = 44100;
    unsigned seed = 1;      // melody and drum noise
};

// Mono samples in -1..1.
std::vector<float> render(const Piece& p);
// Pieces one after another at the first piece's rate, written as name.
std::string write(const std::string& name, const std::vector<Piece>& parts);
std::string write(const std::string& name, const Piece& p);

// The generated reference set: 96 pieces, every tonic eight times (four as
// major, twice as natural and twice as harmonic minor), everything else drawn
// from the seed. Two seeds are in use: a development set and a held-out set
// that nobody looks at piece by piece while working on the method.
inline constexpr unsigned kDevelopmentSeed = 2024;
inline constexpr unsigned kHeldOutSeed = 60317;
struct DrawnPiece {
    Piece piece;
    std::string suffix; // container to write it as
};
std::vector<DrawnPiece> drawReferenceSet(unsigned seed);

// Short description for reports, e.g. "Eb minor saw arpeggio [1-4-5-1] drums bass -12c".
std::string describe(const Piece& p);

} // namespace kfx
