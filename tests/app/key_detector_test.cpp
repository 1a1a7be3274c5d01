#include "key/key_detector.h"
#include "key/key_id.h"

#include "fixtures.h"
#include "key_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using keydetect::Chroma;
using keydetect::kMajorProfile;

Chroma rotatedProfile(int tonic, double scale = 1.0, double offset = 0.0)
{
    Chroma c{};
    for (int i = 0; i < 12; ++i)
        c[i] = scale * kMajorProfile[(i - tonic + 12) % 12] + offset;
    return c;
}

QString major(int tonic) { return keyIdFromParts(tonic, false); }

TEST(KeyScoring, RotatedProfileScoresOneForItsTonicOnly)
{
    for (int t = 0; t < 12; ++t) {
        // Correlation ignores gain and offset of the chroma.
        for (const Chroma& chroma : {rotatedProfile(t), rotatedProfile(t, 37.5, 4.0)}) {
            const std::array<double, 12> scores = keydetect::majorKeyScores(chroma);
            EXPECT_NEAR(scores[t], 1.0, 1e-12) << t;
            for (int other = 0; other < 12; ++other) {
                if (other != t) {
                    EXPECT_LT(scores[other], 0.9) << t << " vs " << other;
                }
            }
            const KeyDetectionResult r = keydetect::keyFromChroma(chroma);
            EXPECT_TRUE(r.ok);
            EXPECT_FALSE(r.uncertain);
            EXPECT_EQ(r.keyId, major(t));
        }
    }
}

TEST(KeyScoring, ExactTiesGoToTheLowerTonic)
{
    std::array<double, 12> scores{};
    scores.fill(0.1);
    scores[9] = 0.7;
    scores[4] = 0.7;
    KeyDetectionResult r = keydetect::pickMajorKey(scores);
    EXPECT_EQ(r.keyId, "E_major");
    EXPECT_TRUE(r.uncertain);

    // A flat chroma correlates 0 with every key: all tie, C wins, and it is a guess.
    Chroma flat{};
    flat.fill(3.0);
    r = keydetect::keyFromChroma(flat);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.keyId, "C_major");
    EXPECT_TRUE(r.uncertain);
}

TEST(KeyScoring, UncertainBelowMarginOfSixHundredths)
{
    struct Case { double best; double second; bool uncertain; };
    const Case cases[] = {
        {0.5, 0.441, true}, {0.5, 0.44, false}, {0.059, 0.0, true}, {0.06, 0.0, false},
        {-0.2, -0.3, false}, {0.9, 0.9, true},
    };
    for (const Case& c : cases) {
        std::array<double, 12> scores{};
        scores.fill(-0.5);
        scores[7] = c.best;
        scores[2] = c.second;
        const KeyDetectionResult r = keydetect::pickMajorKey(scores);
        EXPECT_EQ(r.uncertain, c.uncertain) << c.best << " " << c.second;
        // Equal scores keep the lower tonic.
        EXPECT_EQ(r.keyId, c.best > c.second ? "G_major" : "D_major");
    }

    Chroma silent{};
    EXPECT_FALSE(keydetect::keyFromChroma(silent).ok);
}

TEST(KeyScoring, FftMatchesDirectTransform)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t n = 64;
    std::vector<std::complex<double>> x(n);
    for (auto& v : x)
        v = {u(rng), u(rng)};
    std::vector<std::complex<double>> fast = x;
    keydetect::fftRadix2(fast);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(i * k % n) / double(n));
        EXPECT_NEAR(std::abs(fast[k] - sum), 0.0, 1e-9) << k;
    }
}

TEST(KeyChroma, AccumulatorMatchesTheTextbookChroma)
{
    // Straight from the definition: Hann window, plain FFT, magnitudes of bins
    // 1..N/2-1 between 55 and 5000 Hz summed by nearest pitch class.
    const int n = keydetect::kFftSize;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int rate : {22050, 44100, 48000}) {
        std::vector<float> x(n);
        for (float& v : x)
            v = u(rng);
        std::vector<std::complex<double>> spectrum(n);
        for (int i = 0; i < n; ++i)
            spectrum[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1))) * double(x[i]);
        keydetect::fftRadix2(spectrum);
        Chroma expected{};
        for (int k = 1; k < n / 2; ++k) {
            const double f = double(rate) * k / n;
            if (f >= 55.0 && f <= 5000.0)
                expected[((std::lround(69.0 + 12.0 * std::log2(f / 440.0)) % 12) + 12) % 12] += std::abs(spectrum[k]);
        }
        // Windows are transformed in pairs; an odd one out must count the same.
        keydetect::ChromaAccumulator acc(rate);
        std::vector<float> silent(n, 0.f);
        acc.addWindow(x.data());
        acc.addWindow(silent.data());
        acc.addWindow(silent.data());
        acc.addWindow(x.data());
        acc.addWindow(x.data());
        for (int p = 0; p < 12; ++p)
            EXPECT_NEAR(acc.chroma()[p], 3.0 * expected[p], 1e-9 * expected[p]) << rate << " class " << p;
    }
}

// One analysis window of a sine.
Chroma chromaOfTone(double freq, int rate)
{
    std::vector<float> window(keydetect::kFftSize);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate));
    keydetect::ChromaAccumulator acc(rate);
    acc.addWindow(window.data());
    return acc.chroma();
}

TEST(KeyChroma, PitchClassesAndBandFollowTheSampleRate)
{
    struct Case { double freq; int pitchClass; }; // -1: outside 55..5000 Hz
    const Case cases[] = {{440.0, 9}, {523.25, 0}, {1396.9, 5}, {4700.0, 2},
                          {5600.0, -1}, {25.0, -1}};
    for (int rate : {44100, 48000, 96000}) {
        const Chroma ref = chromaOfTone(440.0, rate);
        double refEnergy = 0.0;
        for (double v : ref)
            refEnergy += v;
        for (const Case& c : cases) {
            const Chroma chroma = chromaOfTone(c.freq, rate);
            double energy = 0.0;
            for (double v : chroma)
                energy += v;
            SCOPED_TRACE(testing::Message() << c.freq << " Hz at " << rate);
            if (c.pitchClass < 0) {
                EXPECT_LT(energy, 0.05 * refEnergy);
            } else {
                EXPECT_EQ(std::max_element(chroma.begin(), chroma.end()) - chroma.begin(), c.pitchClass);
            }
        }
    }
}

TEST(KeyDetection, UnusableFilesGiveNoKey)
{
    fx::Tone shortTone;
    shortTone.seconds = 0.05; // 2205 frames, under one window
    const std::string cases[] = {
        fx::tone("short.wav", shortTone),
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

// Plain sine block triads from C5 up. Lower down, the 10.8 Hz bins of the
// 4096-point transform are too coarse for a semitone (C#4 gets a single bin of
// its own), so the estimate there depends on where notes fall between bins;
// the accuracy benchmark measures lower registers and richer timbres.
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

TEST(KeyDetection, NaturalMinorGivesItsRelativeMajor)
{
    // The Aeolian i-VI-III-VII walks the whole natural minor scale. Tonic-heavy
    // i-iv-v-i sits close to the tonic's own major under a major-only profile;
    // the accuracy benchmark measures that case.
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
