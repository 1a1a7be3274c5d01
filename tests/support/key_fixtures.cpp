/*
 * Synthesizes mono test pieces, chord progressions in a key, and encodes them to audio files
 * through ffmpeg. render turns a Piece's degrees, voicing, bass and drum settings into timed
 * Notes, then mixes them additively with addNote (instrument partials played through a table-based
 * sine) and addDrums, and scales the result to a peak of 0.8. write renders each Piece at the
 * first one's rate, appends the raw float samples to one temporary file and hands that to ffmpeg.
 * drawReferenceSet derives a reproducible batch of pieces from one seed, and describe labels a
 * piece.
 */
#include "key_fixtures.h"

#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>

namespace kfx {
namespace {

constexpr int kMajorScale[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kMinorScale[7] = {0, 2, 3, 5, 7, 8, 10};
constexpr int kHarmonicMinorScale[7] = {0, 2, 3, 5, 7, 8, 11};
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Semitones above the tonic of scale step i (may exceed an octave).
int scaleStep(bool minor, int i, bool raisedSeventh = false)
{
    const int* scale = minor ? (raisedSeventh ? kHarmonicMinorScale : kMinorScale) : kMajorScale;
    // Floor division so negative steps fall into lower octaves: i = -1 gives octave -1 and
    // scale[6], so -1 in major is 11 - 12 = -1 semitone; i = 9 gives 12 + scale[2].
    const int octave = i >= 0 ? i / 7 : -((-i + 6) / 7);
    return scale[((i % 7) + 7) % 7] + 12 * octave;
}

// A component of a note: frequency as a multiple of the note's base frequency, relative amplitude,
// and exponential decay rate.
struct Partial {
    double harmonic;
    double amp;
    double decay; // per second, 0 = steady
};

// Strings shares Saw's partials; addNote gives it its slower attack and vibrato instead.
std::vector<Partial> partialsOf(Instrument instrument)
{
    std::vector<Partial> partials;
    switch (instrument) {
    case Instrument::Sine:
        partials.push_back({1, 1, 0});
        break;
    case Instrument::Saw:
    case Instrument::Strings:
        for (int h = 1; h <= 8; ++h)
            partials.push_back({double(h), 1.0 / h, 0});
        break;
    case Instrument::Square:
        for (int h = 1; h <= 9; h += 2)
            partials.push_back({double(h), 1.0 / h, 0});
        break;
    case Instrument::Piano:
        for (int h = 1; h <= 8; ++h) // stretched like a real string
            partials.push_back({h * std::sqrt(1.0 + 0.0004 * h * h), 1.0 / std::pow(h, 1.2), 1.2 + 0.6 * h});
        break;
    case Instrument::Organ: {
        const double hs[] = {1, 2, 3, 4, 6, 8};
        const double amps[] = {1, 0.8, 0.5, 0.4, 0.3, 0.2};
        for (int i = 0; i < 6; ++i)
            partials.push_back({hs[i], amps[i], 0});
        break;
    }
    }
    return partials;
}

// sin through a table: the benchmark synthesises hours of partials.
double fastSin(double phase)
{
    // The table holds one extra entry (sin of 2 pi) so table[i + 1] exists when i is kSize - 1.
    constexpr int kSize = 8192;
    static const std::vector<double> table = [] {
        std::vector<double> t(kSize + 1);
        for (int i = 0; i <= kSize; ++i)
            t[i] = std::sin(kTwoPi * i / kSize);
        return t;
    }();
    double pos = phase / kTwoPi;
    // Wraps any phase, including large accumulated ones, into [0, kSize) before linear
    // interpolation between neighbouring entries.
    pos = (pos - std::floor(pos)) * kSize;
    const int i = int(pos);
    const double frac = pos - i;
    return table[i] + frac * (table[i + 1] - table[i]);
}

// MIDI note number, start and length in seconds, and linear level before the final normalization.
struct Note {
    int midi;
    double start;
    double length;
    double level;
};

// A plucked bass: a strong fundamental and a few quickly fading partials.
std::vector<Partial> bassPartials()
{
    return {{1, 1.0, 1.5}, {2, 0.5, 3.0}, {3, 0.25, 4.5}, {4, 0.12, 6.0}};
}

// Adds one note into out in place, so notes overlap by summing; samples past the end of out are
// dropped.
void addNote(std::vector<float>& out, const Piece& p, const Note& n, bool bass = false)
{
    const int rate = p.rate;
    // MIDI 69 maps to 440 Hz, each semitone is a factor 2^(1/12), and detuneCents shifts every
    // note by the same ratio.
    const double base = 440.0 * std::pow(2.0, (n.midi - 69) / 12.0 + p.detuneCents / 1200.0);
    const std::vector<Partial> partials = bass ? bassPartials() : partialsOf(p.instrument);
    const bool strings = !bass && p.instrument == Instrument::Strings;
    const double attack = strings ? 0.08 : 0.01;
    const double release = 0.03;
    const size_t from = size_t(n.start * rate);
    const size_t count = size_t(n.length * rate);
    // Dividing by the sum of partial amplitudes keeps a note's peak at or below its level before
    // the envelope.
    double norm = 0.0;
    for (const Partial& part : partials)
        norm += part.amp;
    std::vector<double> phase(partials.size(), 0.0);
    std::vector<double> gain(partials.size()), fall(partials.size());
    for (size_t k = 0; k < partials.size(); ++k) {
        gain[k] = partials[k].amp;
        // Per-sample factor, so after one second (rate samples) a partial's gain has fallen by
        // exp(-decay); decay 0 gives 1 and a steady partial.
        fall[k] = std::exp(-partials[k].decay / rate);
    }
    for (size_t i = 0; i < count && from + i < out.size(); ++i) {
        const double t = double(i) / rate;
        // Linear rise over the attack and linear fall over the last 30 ms; the clamp below removes
        // negatives when the note is shorter than the release.
        double env = std::min(1.0, t / attack) * std::min(1.0, (n.length - t) / release);
        env = std::max(env, 0.0);
        // Strings wobble by up to 8 cents at 5.5 Hz.
        const double vibrato = strings ? std::pow(2.0, 8.0 / 1200.0 * std::sin(kTwoPi * 5.5 * t)) : 1.0;
        double v = 0.0;
        for (size_t k = 0; k < partials.size(); ++k) {
            const double f = base * partials[k].harmonic * vibrato;
            // Partials above 0.45 of the rate (19845 Hz at 44100) are skipped to avoid aliasing;
            // their phase and gain stay frozen.
            if (f > 0.45 * rate)
                continue;
            phase[k] += kTwoPi * f / rate;
            v += gain[k] * fastSin(phase[k]);
            gain[k] *= fall[k];
        }
        out[from + i] += float(n.level * env * v / norm);
    }
}

// Beats are a quarter of a chord long, alternating kick on even beats and snare on odd ones, each
// at most 0.25 s and cut at the end of out.
void addDrums(std::vector<float>& out, const Piece& p, std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    const int rate = p.rate;
    const double beat = p.secondsPerChord / 4.0;
    const double total = double(out.size()) / rate;
    for (int b = 0; b * beat < total; ++b) {
        const size_t at = size_t(b * beat * rate);
        // b * beat < total keeps at below out.size(), so the subtraction cannot wrap.
        const size_t len = std::min(out.size() - at, size_t(0.25 * rate));
        double phase = 0.0;
        float last = 0.f;
        for (size_t i = 0; i < len; ++i) {
            const double t = double(i) / rate;
            float v = 0.f;
            if (b % 2 == 0) { // kick: falling sine thump
                phase += kTwoPi * (45.0 + 70.0 * std::exp(-t * 30.0)) / rate;
                v += float(0.9 * std::exp(-t * 14.0) * std::sin(phase));
            } else { // snare: noise burst over a low tone
                v += float(0.5 * std::exp(-t * 22.0) * noise(rng));
                v += float(0.3 * std::exp(-t * 30.0) * std::sin(kTwoPi * 185.0 * t));
            }
            out[at + i] += float(p.drumGain) * v;
        }
        // Hi-hats on every half beat: differentiated noise is bright.
        for (int half = 0; half < 2; ++half) {
            const size_t h = at + size_t(half * beat / 2 * rate);
            // A hi-hat that would start past the end gets length 0 instead of a wrapped size.
            const size_t hl = std::min(out.size() - std::min(out.size(), h), size_t(0.05 * rate));
            for (size_t i = 0; i < hl; ++i) {
                const float n = noise(rng);
                // Using the difference of successive noise values (last carries over between the
                // two hats of a beat) tilts the noise towards high frequencies.
                out[h + i] += float(0.15 * p.drumGain * std::exp(-double(i) / rate * 60.0)) * (n - last);
                last = n;
            }
        }
    }
}

} // namespace

// Output length is seconds * rate samples; all random draws (melody and drum noise) come from one
// generator seeded with p.seed, so a Piece always renders the same samples.
std::vector<float> render(const Piece& p)
{
    std::vector<float> out(size_t(p.seconds * p.rate), 0.f);
    std::mt19937 rng(p.seed);
    // MIDI 12 * (octave + 1) + tonic: octave 4 with tonic 0 gives 60.
    const int tonicMidi = 12 * (p.octave + 1) + p.tonic;
    const double len = p.secondsPerChord;
    std::vector<Note> notes, bassNotes;
    // Chords cycle through degrees until a chord would start at or after seconds; an empty degree
    // list yields silence.
    for (int c = 0; c * len < p.seconds && !p.degrees.empty(); ++c) {
        const int d = p.degrees[size_t(c) % p.degrees.size()] - 1;
        const double start = c * len;
        // Harmonic minor raises the seventh where it leads home: in V, vii and the melody.
        const bool raise = p.minor && p.harmonicMinor && (d % 7 == 4 || d % 7 == 6);
        auto tone = [&](int i) { return scaleStep(p.minor, i, raise); };
        int root = tonicMidi + tone(d);
        // A root more than a tritone above the tonic drops an octave: degree 5 in major (7
        // semitones) becomes 5 below the tonic.
        if (root - tonicMidi > 6) // keep chords around the tonic
            root -= 12;
        // Intervals come from the scale, so quality follows the key: degree 5 in major gives 11 -
        // 7 = 4 (major third); in harmonic minor raise makes V major as well.
        const int third = root + tone(d + 2) - tone(d);
        const int fifth = root + tone(d + 4) - tone(d);
        if (p.bass) {
            // Two octaves below the root, folded into MIDI 28..52.
            int low = root - 24;
            while (low > 52)
                low -= 12;
            while (low < 28)
                low += 12;
            // Root, root, fifth, octave, each a quarter of the chord.
            const int line[] = {low, low, fifth - root + low, low + 12};
            for (int b = 0; b < 4; ++b)
                bassNotes.push_back({line[b], start + b * len / 4, len / 4, 0.7});
        }
        switch (p.voicing) {
        case Voicing::Block:
            for (int m : {root, third, fifth})
                notes.push_back({m, start, len, 0.6});
            break;
        case Voicing::Open:
            notes.push_back({root - 12, start, len, 0.6});
            notes.push_back({fifth, start, len, 0.45});
            notes.push_back({third + 12, start, len, 0.45});
            break;
        case Voicing::Arpeggio: {
            notes.push_back({root - 12, start, len, 0.5});
            const int pattern[] = {root, third, fifth, root + 12, fifth, third, root, third};
            for (int i = 0; i < 8; ++i)
                notes.push_back({pattern[i], start + i * len / 8, len / 8, 0.6});
            break;
        }
        case Voicing::Melody: {
            for (int m : {root, third, fifth})
                notes.push_back({m, start, len, 0.3});
            std::uniform_int_distribution<int> pick(0, 9);
            for (int i = 0; i < 4; ++i) {
                // Mostly chord tones, sometimes a passing scale tone, an octave up.
                const int r = pick(rng);
                // r 0..5 picks chord tones (steps 0, 2, 4), r 6..9 picks steps 1..4, which include
                // passing tones.
                int step = d + (r < 6 ? 2 * (r % 3) : r - 5);
                const int s = scaleStep(p.minor, step, p.minor && p.harmonicMinor);
                // One octave above the tonic; scale offsets above 9 semitones drop an octave to
                // keep the line near that register.
                const int m = tonicMidi + 12 + s - (s > 9 ? 12 : 0);
                notes.push_back({m, start + i * len / 4, len / 4, 0.7});
            }
            break;
        }
        }
    }
    for (const Note& n : notes)
        addNote(out, p, n);
    for (const Note& n : bassNotes)
        addNote(out, p, n, true);
    if (p.drums)
        addDrums(out, p, rng);
    float peak = 0.f;
    for (float v : out)
        peak = std::max(peak, std::abs(v));
    // Scales the loudest sample to 0.8; an all-silent piece is left unscaled.
    if (peak > 0.f) {
        for (float& v : out)
            v *= 0.8f / peak;
    }
    return out;
}

// Returns "" for no parts or when ffmpeg fails; the temporary .f32 file is removed either way.
std::string write(const std::string& name, const std::vector<Piece>& parts)
{
    if (parts.empty())
        return {};
    const int rate = parts.front().rate;
    const std::string raw = fx::pathFor(name + ".f32");
    {
        std::ofstream f(raw, std::ios::binary | std::ios::trunc);
        // Each part is copied so forcing the first part's rate leaves the caller's pieces
        // untouched, and the concatenation stays one mono stream.
        for (Piece part : parts) {
            part.rate = rate;
            const std::vector<float> samples = render(part);
            f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
        }
    }
    const std::string out = fx::pathFor(name);
    const bool ok = fx::ffmpeg("-f f32le -ar " + std::to_string(rate) + " -ac 1 -i " + raw + " " + out);
    std::remove(raw.c_str());
    return ok ? out : std::string();
}

std::string write(const std::string& name, const Piece& p)
{
    return write(name, std::vector<Piece>{p});
}

// 8 rounds of 12 tonics give 96 pieces; kind round % 4 yields 48 major, 24 natural minor and 24
// harmonic minor. Every draw comes from one generator in a fixed order, so adding or reordering a
// pick changes all later pieces for the same seed.
std::vector<DrawnPiece> drawReferenceSet(unsigned seed)
{
    const std::vector<std::vector<int>> majorProgressions = {
        {1, 4, 5, 1}, {1, 5, 6, 4}, {1, 6, 2, 5}, {6, 4, 1, 5}, {1, 4, 1, 5}, {2, 5, 1, 6}};
    const std::vector<std::vector<int>> naturalProgressions = {
        {1, 4, 5, 1}, {1, 6, 3, 7}, {1, 7, 6, 7}, {1, 4, 7, 3}, {1, 6, 7, 1}};
    const std::vector<std::vector<int>> harmonicProgressions = {
        {1, 4, 5, 1}, {1, 6, 4, 5}, {1, 7, 1, 5}, {1, 4, 6, 5}, {1, 3, 6, 5}};
    // mp3, flac and m4a appear twice, so each is twice as likely as wav or ogg.
    const char* const suffixes[] = {"mp3", "flac", "m4a", "mp3", "flac", "m4a", "wav", "ogg"};

    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    std::uniform_real_distribution<double> detune(-40.0, 40.0);
    std::vector<DrawnPiece> pieces;
    for (int round = 0; round < 8; ++round) {
        const int kind = round % 4;
        for (int tonic = 0; tonic < 12; ++tonic) {
            Piece p;
            p.tonic = tonic;
            p.minor = kind >= 2;
            p.harmonicMinor = kind == 3;
            const auto& progressions =
                kind < 2 ? majorProgressions : (kind == 2 ? naturalProgressions : harmonicProgressions);
            p.degrees = progressions[size_t(pick(int(progressions.size())))];
            p.voicing = Voicing(pick(4));
            p.instrument = Instrument(pick(6));
            p.octave = 3 + pick(3);
            p.drums = pick(2) == 0;
            p.bass = pick(2) == 0;
            p.detuneCents = pick(2) == 0 ? 0.0 : std::round(detune(rng));
            p.rate = pick(4) == 0 ? 48000 : 44100;
            p.secondsPerChord = 1.5 + 0.5 * pick(3);
            p.seconds = 16.0 + 2.0 * pick(4);
            // Each piece gets its own render seed drawn from the set's generator.
            p.seed = unsigned(rng());
            pieces.push_back({p, suffixes[pick(8)]});
        }
    }
    return pieces;
}

// Example: tonic 9, harmonic minor, piano, arpeggio, degrees 1,4,5,1, drums, detune -12 gives "A
// harmonic minor piano arpeggio [1-4-5-1] drums -12c".
std::string describe(const Piece& p)
{
    static const char* const tonics[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    static const char* const voicings[] = {"block", "open", "arpeggio", "melody"};
    static const char* const instruments[] = {"sine", "saw", "square", "piano", "organ", "strings"};
    // The tonic is wrapped into 0..11, negatives included, before indexing.
    std::string s = std::string(tonics[((p.tonic % 12) + 12) % 12]) +
                    (p.minor ? (p.harmonicMinor ? " harmonic minor " : " minor ") : " major ");
    s += std::string(instruments[int(p.instrument)]) + " " + voicings[int(p.voicing)];
    s += " [";
    for (size_t i = 0; i < p.degrees.size(); ++i)
        s += (i ? "-" : "") + std::to_string(p.degrees[i]);
    s += "]";
    if (p.drums)
        s += " drums";
    if (p.bass)
        s += " bass";
    if (p.detuneCents != 0.0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %+.0fc", p.detuneCents);
        s += buf;
    }
    return s;
}

} // namespace kfx
