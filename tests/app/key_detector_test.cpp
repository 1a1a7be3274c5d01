#include "key/key_detector.h"
#include "key/key_id.h"

#include "fixtures.h"
#include "key_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

QString major(int tonic) { return keyIdFromParts(tonic, false); }

keydetect::Chroma rotated(const std::array<double, 12>& profile, int tonic)
{
    keydetect::Chroma c{};
    for (int i = 0; i < 12; ++i)
        c[size_t(i)] = profile[size_t((i - tonic + 12) % 12)];
    return c;
}

TEST(KeyScoring, MinorKeysReportTheirRelativeMajor)
{
    for (int t = 0; t < 12; ++t) {
        const KeyDetectionResult maj = keydetect::keyFromChroma(rotated(keydetect::kMajorProfile, t));
        EXPECT_EQ(maj.keyId, major(t));
        EXPECT_FALSE(maj.uncertain);
        const KeyDetectionResult min = keydetect::keyFromChroma(rotated(keydetect::kMinorProfile, t));
        EXPECT_EQ(min.keyId, major(t + 3)) << t;
        EXPECT_FALSE(min.uncertain) << t;
    }
}

TEST(KeyScoring, MarginIsTakenBetweenDifferentMajorIds)
{
    struct Case {
        int bestMajor; double bestScore;       // major key tonic
        int otherMinor; double otherScore;     // a minor key tonic
        const char* key; bool uncertain;
        const char* alternative;               // named only when uncertain
    };
    const Case cases[] = {
        {0, 0.9, 9, 0.89, "C_major", false, ""},        // A minor is C's own relative: no rival
        {0, 0.9, 4, 0.85, "C_major", true, "G_major"},  // E minor means G: a close rival
        {0, 0.9, 4, 0.84, "C_major", false, ""},
        {7, 0.8, 9, 0.8, "C_major", true, "G_major"},   // a tie goes to the lower major id
        {2, 0.5, 11, 0.7, "D_major", false, ""},        // B minor is D's relative and scores for it
    };
    for (const Case& c : cases) {
        keydetect::KeyScores s;
        s.major.fill(0.1);
        s.minor.fill(0.1);
        s.major[size_t(c.bestMajor)] = c.bestScore;
        s.minor[size_t(c.otherMinor)] = c.otherScore;
        const KeyDetectionResult r = keydetect::pickKey(s);
        EXPECT_EQ(r.keyId, c.key) << c.bestMajor << " / " << c.otherMinor;
        EXPECT_EQ(r.uncertain, c.uncertain) << c.bestMajor << " / " << c.otherMinor;
        EXPECT_EQ(r.alternativeKeyId, c.alternative) << c.bestMajor << " / " << c.otherMinor;
    }
    EXPECT_FALSE(keydetect::keyFromChroma(keydetect::Chroma{}).ok);
}

TEST(KeyScoring, ANearlyFlatChromaIsUncertainHoweverItCorrelates)
{
    // D major's profile over a floor shared by every pitch class, as dense
    // distortion or an atonal passage gives: correlation finds D major as
    // clearly ahead whatever the floor, but over a high floor the notes hardly
    // say so.
    struct Case { double floor; bool uncertain; };
    const Case cases[] = {{0.0, false}, {1.0, false}, {3.0, true}, {20.0, true}};
    for (const Case& c : cases) {
        keydetect::Chroma chroma = rotated(keydetect::kMajorProfile, 2);
        for (double& v : chroma)
            v += c.floor;
        const KeyDetectionResult r = keydetect::keyFromChroma(chroma);
        SCOPED_TRACE(c.floor);
        EXPECT_EQ(r.keyId, "D_major");
        EXPECT_EQ(r.uncertain, c.uncertain) << keydetect::chromaSpread(chroma);
        // A key next to it on the circle of fifths (the two score alike) is named beside it.
        if (c.uncertain)
            EXPECT_TRUE(r.alternativeKeyId == "G_major" || r.alternativeKeyId == "A_major") << r.alternativeKeyId.toStdString();
        else
            EXPECT_TRUE(r.alternativeKeyId.isEmpty());
        const KeyDetectionResult marginOnly = keydetect::pickKey(keydetect::keyScores(chroma));
        EXPECT_FALSE(marginOnly.uncertain); // what the fixture is for
    }
}

TEST(KeyTuning, ModeOfPeakDeviationsAcrossTheSemitoneWrap)
{
    struct Case { std::vector<double> deviations; double expected; };
    const Case cases[] = {
        {{0.0, 1.0, -1.0}, 0.0},
        {{30.0, 31.0, 29.0, -10.0}, 30.0}, // a weaker stray peak does not pull the estimate
        {{48.0, -48.0, 50.0, -50.0}, 50.0}, // either side of the wrap is the same tuning
        {{-42.0, -38.0}, -40.0},
    };
    for (const Case& c : cases) {
        std::vector<keydetect::SpectralPeak> peaks;
        int note = 40;
        for (double d : c.deviations)
            peaks.push_back({float(note++ + d / 100.0), d == -10.0 ? 0.3f : 1.0f});
        const keydetect::Tuning tuning = keydetect::estimateTuning(peaks);
        ASSERT_TRUE(tuning.known);
        const double off = tuning.cents - c.expected;
        EXPECT_LT(std::abs(off - 100.0 * std::round(off / 100.0)), 1.0) << c.expected << " got " << tuning.cents;
    }
    EXPECT_FALSE(keydetect::estimateTuning({}).known);
}

TEST(KeyTuning, AFlatSpreadOfDeviationsGivesNoTuning)
{
    // Dense or smeared spectra (distorted guitars, cymbals) throw up peaks at
    // every offset: a mode picked from them is chance and would blur the chroma.
    struct Case { int floorPeaks; double clusterCents; int clusterPeaks; bool known; };
    const Case cases[] = {
        {200, 0.0, 0, false},   // deviations everywhere alike
        {200, 40.0, 6, false},  // a few peaks agreeing do not make a tuning
        {200, 40.0, 60, true},  // many do, over the same floor
        {0, -35.0, 3, true},    // clean peaks need no crowd
    };
    for (const Case& c : cases) {
        std::vector<keydetect::SpectralPeak> peaks;
        for (int i = 0; i < c.floorPeaks; ++i) // evenly over the semitone
            peaks.push_back({float(40 + i % 30) + float(i) / float(c.floorPeaks) - 0.5f, 1.0f});
        for (int i = 0; i < c.clusterPeaks; ++i)
            peaks.push_back({float(50 + i % 20) + float(c.clusterCents / 100.0) + 0.01f * float(i % 3 - 1), 1.0f});
        const keydetect::Tuning t = keydetect::estimateTuning(peaks);
        SCOPED_TRACE(testing::Message() << c.floorPeaks << " floor, " << c.clusterPeaks << " at " << c.clusterCents);
        EXPECT_EQ(t.known, c.known);
        if (c.known) {
            EXPECT_NEAR(t.cents, c.clusterCents, 3.0);
        } else {
            EXPECT_EQ(t.cents, 0.0); // read at A = 440 Hz
        }
    }
}

// Frames of note levels: each entry of chords held for framesEach frames.
std::vector<keydetect::NoteSpectrum> heldChords(const std::vector<std::vector<int>>& chords, int framesEach,
                                                double level = 1.0)
{
    std::vector<keydetect::NoteSpectrum> frames;
    for (const std::vector<int>& chord : chords) {
        keydetect::NoteSpectrum notes{};
        for (int midi : chord)
            notes[size_t(midi - keydetect::kLowestNote)] = level;
        frames.insert(frames.end(), size_t(framesEach), notes);
    }
    return frames;
}

TEST(KeySustain, ShortSpikesGoWhileHeldNotesStay)
{
    // C major chords held four frames each, the least any note lasts in frames.
    std::vector<keydetect::NoteSpectrum> frames = heldChords({{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}}, 4);
    const size_t fSharp = size_t(66 - keydetect::kLowestNote), bFlat = size_t(70 - keydetect::kLowestNote);
    // A drum or noise peak: F# loud for two frames, Bb for one.
    frames[5][fSharp] = 10.0;
    frames[6][fSharp] = 10.0;
    frames[9][bFlat] = 10.0;
    const std::vector<keydetect::NoteSpectrum> out = keydetect::sustainedNotes(frames);
    ASSERT_EQ(out.size(), frames.size());
    for (size_t f = 0; f < out.size(); ++f) {
        EXPECT_EQ(out[f][fSharp], 0.0) << f;
        EXPECT_EQ(out[f][bFlat], 0.0) << f;
    }
    // Every held note keeps its level in the middle of its chord and at the ends.
    const std::vector<keydetect::NoteSpectrum> clean = heldChords({{48, 52, 55}, {53, 57, 60}, {55, 59, 62}, {48, 52, 55}}, 4);
    for (size_t f : {0u, 1u, 5u, 6u, 9u, 10u, 14u, 15u}) {
        for (size_t n = 0; n < clean[f].size(); ++n) {
            if (clean[f][n] > 0.0) {
                EXPECT_EQ(out[f][n], 1.0) << "frame " << f << " note " << n + keydetect::kLowestNote;
            }
        }
    }
    EXPECT_EQ(keydetect::keyFromChroma(keydetect::chromaOf(frames)).keyId, "C_major");

    // Too few frames to judge: kept as they are.
    const std::vector<keydetect::NoteSpectrum> few(frames.begin() + 5, frames.begin() + 8);
    const std::vector<keydetect::NoteSpectrum> kept = keydetect::sustainedNotes(few);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0][fSharp], 10.0);
}

TEST(KeyChroma, ALoudNoteDoesNotOutweighTheHarmony)
{
    // I-IV-V in C over a pedal note five times as loud as each chord tone.
    // Summed as it sounds, the pedal decides; counted as notes sounding, the
    // chords do.
    struct Case { int pedal; double gain; };
    const Case cases[] = {{76, 5.0}, {67, 3.0}}; // E5, G4
    for (const Case& c : cases) {
        std::vector<keydetect::NoteSpectrum> frames = heldChords({{48, 52, 55}, {53, 57, 60}, {55, 59, 62}}, 8);
        for (keydetect::NoteSpectrum& f : frames)
            f[size_t(c.pedal - keydetect::kLowestNote)] = c.gain;
        keydetect::Chroma loudness{};
        for (const keydetect::NoteSpectrum& f : frames) {
            const keydetect::Chroma fc = keydetect::foldToChroma(f);
            for (size_t i = 0; i < 12; ++i)
                loudness[i] += fc[i];
        }
        SCOPED_TRACE(c.pedal);
        ASSERT_EQ(keydetect::keyFromChroma(loudness).keyId, "G_major"); // what the fixture is for
        EXPECT_EQ(keydetect::keyFromChroma(keydetect::chromaOf(frames)).keyId, "C_major");
    }
    keydetect::NoteSpectrum silent{};
    keydetect::compressLevels(silent);
    EXPECT_EQ(keydetect::foldToChroma(silent), keydetect::Chroma{});
}

TEST(KeyChroma, NotesFadeInAndOutAtTheRangeEnds)
{
    // One note held alone, moved a semitone at a time over the whole range: what
    // it adds to the chroma grows and shrinks gradually at the ends, so a song
    // transposed across them changes its chroma a little, never by a whole note.
    auto weightOf = [](int midi) {
        std::vector<keydetect::NoteSpectrum> frames = heldChords({{midi}}, 6);
        double sum = 0.0;
        for (double v : keydetect::chromaOf(frames))
            sum += v;
        return sum;
    };
    const double full = weightOf(60);
    ASSERT_GT(full, 0.0);
    double previous = 0.0;
    for (int midi = keydetect::kLowestNote; midi <= keydetect::kHighestNote; ++midi) {
        const double w = weightOf(midi) / full;
        SCOPED_TRACE(midi);
        EXPECT_LE(std::abs(w - previous), 0.25); // no step
        if (midi >= 40 && midi <= 96) { // E2 to C7 count fully
            EXPECT_NEAR(w, 1.0, 1e-9);
        }
        previous = w;
    }
    EXPECT_LT(weightOf(keydetect::kLowestNote) / full, 0.05);
    EXPECT_LT(weightOf(keydetect::kHighestNote) / full, 0.1);
    EXPECT_LE(previous, 0.25); // and from the last note to nothing
}

TEST(KeySpectrum, ResolvesSemitonesInTheBassAtEveryRate)
{
    // E1 and F1 are 2.5 Hz apart; 10 Hz bins would merge them.
    for (int rate : {8000, 22050, 44100, 48000, 96000}) {
        const double freqs[] = {41.20, 43.65, 220.0 * std::exp2(0.3 / 12.0), 1975.5};
        std::vector<float> x(size_t(rate) * 3);
        for (size_t i = 0; i < x.size(); ++i) {
            double v = 0.0;
            for (double f : freqs)
                v += 0.2 * std::sin(2.0 * std::numbers::pi * f * double(i) / rate);
            x[i] = float(v);
        }
        keydetect::KeySpectrum spectrum(rate);
        for (size_t at = 0; at < x.size(); at += 1000) // any block size
            spectrum.push(x.data() + at, std::min<size_t>(1000, x.size() - at));
        ASSERT_GT(spectrum.frameCount(), 0u) << rate;
        for (double f : freqs) {
            const double pitch = 69.0 + 12.0 * std::log2(f / 440.0);
            bool found = false;
            for (const keydetect::SpectralPeak& p : spectrum.framePeaks(0)) {
                if (std::abs(p.pitch - pitch) < 0.02) { // 2 cents
                    found = true;
                    EXPECT_GT(p.weight, 0.1) << rate << " " << f;
                }
            }
            EXPECT_TRUE(found) << rate << " Hz: no peak at " << f;
        }
    }
}

TEST(KeyDetection, UnusableFilesGiveNoKey)
{
    fx::Tone shortTone;
    shortTone.seconds = 0.05; // 2205 frames
    fx::Tone underOneTransform;
    underOneTransform.freq = 261.63;
    underOneTransform.seconds = 1.0; // one transform spans about 1.1 s
    const std::string cases[] = {
        fx::tone("short.wav", shortTone),
        fx::tone("under_one_transform.flac", underOneTransform),
        fx::silence("silent.flac", 3.0),
        fx::randomBytes("noise.mp3", 20000),
        fx::writeBytes("text.wav", std::string("RIFF but not really a wave file")),
        fx::videoOnlyMp4("video.mp4"),
        fx::pathFor("missing.flac"),
        std::string(),
    };
    for (const std::string& path : cases) {
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        EXPECT_FALSE(r.ok) << path;
        EXPECT_TRUE(r.keyId.isEmpty()) << path;
        EXPECT_FALSE(r.uncertain) << path;
    }
}

// Plain sine block triads from C5 up.
fx::Progression plainProgression(int tonic, bool minor)
{
    fx::Progression p;
    p.tonic = tonic;
    p.minor = minor;
    p.octave = 5;
    p.repeats = 1;
    return p;
}

TEST(KeyDetection, BlockTriadProgressionsInEveryMajorKey)
{
    const char* const suffixes[] = {"wav", "flac", "mp3"};
    for (int t = 0; t < 12; ++t) {
        const fx::Progression p = plainProgression(t, false);
        const std::string path = fx::progression("major" + std::to_string(t) + "." + suffixes[t % 3], p);
        ASSERT_FALSE(path.empty());
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        EXPECT_TRUE(r.ok) << t;
        EXPECT_EQ(r.keyId, major(t)) << path;
    }
}

TEST(KeyDetection, LowRegisterChordsAndBassLines)
{
    // Bass notes a semitone apart are 2.5-5 Hz apart down here.
    struct Case { int tonic; int octave; kfx::Instrument instrument; bool minor; };
    const Case cases[] = {
        {0, 2, kfx::Instrument::Sine, false},   {1, 2, kfx::Instrument::Piano, false},
        {4, 2, kfx::Instrument::Organ, true},   {6, 3, kfx::Instrument::Saw, false},
        {10, 3, kfx::Instrument::Square, true}, {11, 2, kfx::Instrument::Strings, false},
    };
    for (const Case& c : cases) {
        kfx::Piece p;
        p.tonic = c.tonic;
        p.minor = c.minor;
        p.degrees = c.minor ? std::vector<int>{1, 6, 3, 7} : std::vector<int>{1, 4, 5, 1};
        p.octave = c.octave;
        p.instrument = c.instrument;
        p.bass = true;
        p.seconds = 10.0;
        const std::string path = kfx::write("low" + std::to_string(c.tonic) + ".mp3", p);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(detectKeyFromFile(QString::fromStdString(path)).keyId, majorKeyId(keyIdFromParts(c.tonic, c.minor)))
            << kfx::describe(p);
    }
}

TEST(KeyDetection, CMajorAndAMinorBothRead1EqC)
{
    // A minor in the forms songs use it: natural, and harmonic with its E major
    // chord (G#) leading home, over drums and a bass line.
    struct Case { bool minor; bool harmonic; std::vector<int> degrees; kfx::Instrument instrument; };
    const Case cases[] = {
        {false, false, {1, 5, 6, 4}, kfx::Instrument::Piano},
        {true, false, {1, 4, 5, 1}, kfx::Instrument::Strings},
        {true, true, {1, 4, 5, 1}, kfx::Instrument::Saw},
        {true, true, {1, 6, 4, 5}, kfx::Instrument::Piano},
    };
    int n = 0;
    for (const Case& c : cases) {
        kfx::Piece p;
        p.tonic = c.minor ? 9 : 0;
        p.minor = c.minor;
        p.harmonicMinor = c.harmonic;
        p.degrees = c.degrees;
        p.instrument = c.instrument;
        p.voicing = kfx::Voicing::Melody;
        p.drums = true;
        p.bass = true;
        p.seconds = 10.0;
        const std::string path = kfx::write("c_or_a" + std::to_string(n++) + ".m4a", p);
        ASSERT_FALSE(path.empty());
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        ASSERT_TRUE(r.ok) << kfx::describe(p);
        EXPECT_EQ(formatKeyMark(r.keyId, 0, 0), "1=C") << kfx::describe(p);
    }
}

TEST(KeyDetection, DetunedSongsKeepTheirKeyAndReportTheirTuning)
{
    struct Case { int tonic; bool minor; double cents; kfx::Instrument instrument; const char* suffix; };
    const Case cases[] = {
        {7, false, 30.0, kfx::Instrument::Piano, "mp3"},   {7, false, 0.0, kfx::Instrument::Piano, "mp3"},
        {2, true, -30.0, kfx::Instrument::Saw, "flac"},    {5, false, 45.0, kfx::Instrument::Organ, "m4a"},
        {11, false, -45.0, kfx::Instrument::Strings, "flac"}, {3, true, 12.0, kfx::Instrument::Square, "wav"},
    };
    int n = 0;
    for (const Case& c : cases) {
        kfx::Piece p;
        p.tonic = c.tonic;
        p.minor = c.minor;
        p.degrees = c.minor ? std::vector<int>{1, 4, 7, 3} : std::vector<int>{1, 6, 4, 5};
        p.instrument = c.instrument;
        p.voicing = kfx::Voicing::Open;
        p.detuneCents = c.cents;
        p.bass = true;
        p.seconds = 10.0;
        const std::string path = kfx::write("detuned" + std::to_string(n++) + "." + c.suffix, p);
        ASSERT_FALSE(path.empty());
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        SCOPED_TRACE(kfx::describe(p));
        EXPECT_EQ(r.keyId, majorKeyId(keyIdFromParts(c.tonic, c.minor)));
        ASSERT_TRUE(r.tuningKnown);
        EXPECT_NEAR(r.tuningCents, c.cents, 5.0);
    }
}

TEST(KeyDetection, LoudDrumsUnderChordsDoNotMoveTheKey)
{
    struct Case { int tonic; bool minor; kfx::Instrument instrument; kfx::Voicing voicing; };
    const Case cases[] = {
        {0, false, kfx::Instrument::Piano, kfx::Voicing::Block},
        {7, false, kfx::Instrument::Organ, kfx::Voicing::Arpeggio},
        {2, true, kfx::Instrument::Strings, kfx::Voicing::Open},
        {10, false, kfx::Instrument::Saw, kfx::Voicing::Melody},
    };
    int n = 0;
    for (const Case& c : cases) {
        kfx::Piece p;
        p.tonic = c.tonic;
        p.minor = c.minor;
        p.degrees = c.minor ? std::vector<int>{1, 6, 3, 7} : std::vector<int>{1, 4, 5, 1};
        p.instrument = c.instrument;
        p.voicing = c.voicing;
        p.seconds = 12.0;
        const QString want = majorKeyId(keyIdFromParts(c.tonic, c.minor));
        // Far louder still, the snare's pitched body (185 Hz, an F#) counts as a note.
        for (double gain : {0.0, 1.0, 3.0}) {
            kfx::Piece withDrums = p;
            withDrums.drums = gain > 0.0;
            withDrums.drumGain = gain;
            const std::string path = kfx::write("drums" + std::to_string(n++) + ".flac", withDrums);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(detectKeyFromFile(QString::fromStdString(path)).keyId, want)
                << kfx::describe(withDrums) << " x" << gain;
        }
    }
}

TEST(KeyDetection, FortyCentsSharpOrFlatReadsAsInTune)
{
    struct Case { int tonic; bool minor; kfx::Instrument instrument; bool drums; };
    const Case cases[] = {
        {4, false, kfx::Instrument::Piano, true},
        {9, true, kfx::Instrument::Strings, false},
        {1, false, kfx::Instrument::Saw, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        kfx::Piece p;
        p.tonic = c.tonic;
        p.minor = c.minor;
        p.degrees = c.minor ? std::vector<int>{1, 4, 5, 1} : std::vector<int>{1, 6, 4, 5};
        p.instrument = c.instrument;
        p.voicing = kfx::Voicing::Melody;
        p.drums = c.drums;
        p.bass = true;
        p.seconds = 12.0;
        const QString want = majorKeyId(keyIdFromParts(c.tonic, c.minor));
        for (double cents : {0.0, 40.0, -40.0}) {
            kfx::Piece tuned = p;
            tuned.detuneCents = cents;
            const std::string path = kfx::write("tuned" + std::to_string(n++) + ".mp3", tuned);
            ASSERT_FALSE(path.empty());
            const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
            SCOPED_TRACE(kfx::describe(tuned));
            EXPECT_EQ(r.keyId, want);
            ASSERT_TRUE(r.tuningKnown);
            EXPECT_NEAR(r.tuningCents, cents, 5.0);
        }
    }
}

TEST(KeyDetection, ASustainedFifthIsUncertain)
{
    // C and G alone fit C major, G major and F major about equally.
    fx::Tone fifth;
    fifth.freq = 261.63;
    fifth.rightFreq = 392.0;
    fifth.seconds = 6.0;
    const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(fx::tone("fifth.flac", fifth)));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.uncertain) << r.keyId.toStdString();
    // The window shows two keys, and the scales of both hold C and G.
    auto holdsTheFifth = [](const QString& id) {
        const MusicalKey k = parseKeyId(id);
        const int c = (12 - k.tonic) % 12, g = (19 - k.tonic) % 12; // steps above the tonic
        const std::array<bool, 12> inScale = {true, false, true, false, true, true, false, true, false, true, false, true};
        return k.valid && inScale[size_t(c)] && inScale[size_t(g)];
    };
    EXPECT_TRUE(holdsTheFifth(r.keyId)) << r.keyId.toStdString();
    EXPECT_TRUE(holdsTheFifth(r.alternativeKeyId)) << r.alternativeKeyId.toStdString();
    EXPECT_NE(r.alternativeKeyId, r.keyId);

    // The full progression in the same register is not.
    fx::Progression p = plainProgression(0, false);
    p.octave = 4;
    const KeyDetectionResult clear =
        detectKeyFromFile(QString::fromStdString(fx::progression("clear.flac", p)));
    EXPECT_EQ(clear.keyId, "C_major");
    EXPECT_FALSE(clear.uncertain);
    EXPECT_TRUE(clear.alternativeKeyId.isEmpty());
}

TEST(KeyDetection, ACancelledAnalysisGivesNothing)
{
    fx::Progression p = plainProgression(4, false);
    const std::string path = fx::progression("cancelled.flac", p);
    std::atomic<bool> cancel{true};
    const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path), &cancel);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.keyId.isEmpty());
    cancel = false;
    EXPECT_EQ(detectKeyFromFile(QString::fromStdString(path), &cancel).keyId, "E_major");
}

TEST(KeyDetection, NaturalMinorGivesItsRelativeMajor)
{
    // The Aeolian i-VI-III-VII walks the whole natural minor scale.
    for (int t : {9, 2, 7}) { // A, D and G minor
        fx::Progression p = plainProgression(t, true);
        p.degrees = {1, 6, 3, 7};
        const std::string path = fx::progression("minor" + std::to_string(t) + ".flac", p);
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        EXPECT_EQ(r.keyId, majorKeyId(keyIdFromParts(t, true))) << path;
    }
}

TEST(KeyDetection, UsesTheFilesOwnRate)
{
    // Read as 44.1 kHz, a 48 kHz file would sound about a semitone and a half sharp.
    for (int t : {2, 8}) {
        fx::Progression p = plainProgression(t, false);
        p.rate = 48000;
        const std::string path = fx::progression("rate48k" + std::to_string(t) + ".flac", p);
        EXPECT_EQ(detectKeyFromFile(QString::fromStdString(path)).keyId, major(t)) << path;
    }
}

TEST(KeyDetection, ReadsOnlyTheFirstNinetySeconds)
{
    // Ten minutes at a low rate to stay cheap: C major for exactly 90 s, then F#
    // major. Read in full, the F# part would outweigh the C part nearly six to one.
    kfx::Piece head;
    head.tonic = 0;
    head.rate = 8000;
    head.seconds = 90.0;
    kfx::Piece tail = head;
    tail.tonic = 6;
    tail.seconds = 510.0;
    const std::string tailOnly = kfx::write("tail.flac", [&] { kfx::Piece t = tail; t.seconds = 20; return t; }());
    ASSERT_EQ(detectKeyFromFile(QString::fromStdString(tailOnly)).keyId, "F#_major");

    const std::string path = kfx::write("ten_minutes.flac", {head, tail});
    ASSERT_FALSE(path.empty());
    const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
    EXPECT_EQ(r.keyId, "C_major");
}

} // namespace
