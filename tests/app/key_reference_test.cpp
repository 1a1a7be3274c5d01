// The first estimator, kept as the benchmark's baseline: its scoring and chroma.
#include "key/reference_key_detector.h"
#include "key/key_id.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

using keyref::Chroma;
using keyref::kMajorProfile;

// Builds the major profile rotated to the given tonic: entry i takes kMajorProfile[(i - tonic +
// 12) % 12], so with tonic 7 the profile's first weight lands at index 7 and index 0 gets
// kMajorProfile[5]. Scale and offset apply a linear change that a correlation score must not
// notice.
Chroma rotatedProfile(int tonic, double scale = 1.0, double offset = 0.0)
{
    Chroma c{};
    for (int i = 0; i < 12; ++i)
        c[i] = scale * kMajorProfile[(i - tonic + 12) % 12] + offset;
    return c;
}

// Builds the key id that keyFromChroma is expected to report for a major key on the given tonic,
// so the tests compare ids rather than rebuild the string format.
QString major(int tonic) { return keyIdFromParts(tonic, false); }

TEST(ReferenceKeyScoring, RotatedProfileScoresOneForItsTonicOnly)
{
    for (int t = 0; t < 12; ++t) {
        // Correlation ignores gain and offset of the chroma.
        for (const Chroma& chroma : {rotatedProfile(t), rotatedProfile(t, 37.5, 4.0)}) {
            // Scores are indexed by tonic: the matching tonic must reach 1 within 1e-12, and every
            // other tonic must stay below 0.9, so the pick is never a near tie.
            const std::array<double, 12> scores = keyref::majorKeyScores(chroma);
            EXPECT_NEAR(scores[t], 1.0, 1e-12) << t;
            for (int other = 0; other < 12; ++other) {
                if (other != t) {
                    EXPECT_LT(scores[other], 0.9) << t << " vs " << other;
                }
            }
            // The full path from chroma to result must pick the same tonic and must not flag it,
            // because the margin to the runner-up is at least 0.1.
            const KeyDetectionResult r = keyref::keyFromChroma(chroma);
            EXPECT_TRUE(r.ok);
            EXPECT_FALSE(r.uncertain);
            EXPECT_EQ(r.keyId, major(t));
        }
    }
}

TEST(ReferenceKeyScoring, ExactTiesGoToTheLowerTonic)
{
    std::array<double, 12> scores{};
    scores.fill(0.1);
    // Tonics 9 and 4 tie at 0.7, and the lower index, 4 (E), must win; a zero margin is also
    // flagged uncertain.
    scores[9] = 0.7;
    scores[4] = 0.7;
    KeyDetectionResult r = keyref::pickMajorKey(scores);
    EXPECT_EQ(r.keyId, "E_major");
    EXPECT_TRUE(r.uncertain);

    // A flat chroma correlates 0 with every key: all tie, C wins, and it is a guess.
    Chroma flat{};
    flat.fill(3.0);
    r = keyref::keyFromChroma(flat);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.keyId, "C_major");
    EXPECT_TRUE(r.uncertain);
}

TEST(ReferenceKeyScoring, UncertainBelowMarginOfSixHundredths)
{
    struct Case { double best; double second; bool uncertain; };
    // The margin boundary is inclusive: 0.5 - 0.441 = 0.059 is uncertain, while 0.5 - 0.44 = 0.06
    // is certain. The pair of negative scores shows that only the gap counts and not the sign, and
    // 0.9 against 0.9 is a tie.
    const Case cases[] = {
        {0.5, 0.441, true}, {0.5, 0.44, false}, {0.059, 0.0, true}, {0.06, 0.0, false},
        {-0.2, -0.3, false}, {0.9, 0.9, true},
    };
    for (const Case& c : cases) {
        std::array<double, 12> scores{};
        // Filling with -0.5 keeps the other ten tonics below both planted scores, so only tonics 7
        // and 2 compete.
        scores.fill(-0.5);
        scores[7] = c.best;
        scores[2] = c.second;
        const KeyDetectionResult r = keyref::pickMajorKey(scores);
        EXPECT_EQ(r.uncertain, c.uncertain) << c.best << " " << c.second;
        // Equal scores keep the lower tonic.
        EXPECT_EQ(r.keyId, c.best > c.second ? "G_major" : "D_major");
    }

    // An all-zero chroma has no variance to correlate, so no key may be reported at all.
    Chroma silent{};
    EXPECT_FALSE(keyref::keyFromChroma(silent).ok);
}

TEST(ReferenceKeyScoring, FftMatchesDirectTransform)
{
    // The fixed seed makes the random complex input repeat on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const size_t n = 64;
    std::vector<std::complex<double>> x(n);
    for (auto& v : x)
        v = {u(rng), u(rng)};
    std::vector<std::complex<double>> fast = x;
    keyref::fftRadix2(fast);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum;
        for (size_t i = 0; i < n; ++i)
            sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * double(i * k % n) / double(n));
        EXPECT_NEAR(std::abs(fast[k] - sum), 0.0, 1e-9) << k;
    }
}

TEST(ReferenceKeyChroma, AccumulatorMatchesTheTextbookChroma)
{
    // Straight from the definition: Hann window, plain FFT, magnitudes of bins
    // 1..N/2-1 between 55 and 5000 Hz summed by nearest pitch class.
    const int n = keyref::kFftSize;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (int rate : {22050, 44100, 48000}) {
        std::vector<float> x(n);
        for (float& v : x)
            v = u(rng);
        std::vector<std::complex<double>> spectrum(n);
        for (int i = 0; i < n; ++i)
            spectrum[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1))) * double(x[i]);
        keyref::fftRadix2(spectrum);
        Chroma expected{};
        for (int k = 1; k < n / 2; ++k) {
            const double f = double(rate) * k / n;
            if (f >= 55.0 && f <= 5000.0)
                expected[((std::lround(69.0 + 12.0 * std::log2(f / 440.0)) % 12) + 12) % 12] += std::abs(spectrum[k]);
        }
        // Windows are transformed in pairs; an odd one out must count the same.
        keyref::ChromaAccumulator acc(rate);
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
    // One kFftSize window of a sine at amplitude 0.5, fed through the accumulator on its own.
    std::vector<float> window(keyref::kFftSize);
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float(0.5 * std::sin(2.0 * std::numbers::pi * freq * double(i) / rate));
    keyref::ChromaAccumulator acc(rate);
    acc.addWindow(window.data());
    return acc.chroma();
}

TEST(ReferenceKeyChroma, PitchClassesAndBandFollowTheSampleRate)
{
    struct Case { double freq; int pitchClass; }; // -1: outside 55..5000 Hz
    // The cases are 440 Hz → A (9), 523.25 → C (0), 1396.9 → F (5), 4700 → D (2); 5600 Hz and 25
    // Hz fall outside the band.
    const Case cases[] = {{440.0, 9}, {523.25, 0}, {1396.9, 5}, {4700.0, 2},
                          {5600.0, -1}, {25.0, -1}};
    // Several rates check that the bin-to-frequency mapping uses the rate given to the
    // accumulator.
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
                // Out-of-band tones may leak only through window sidelobes, so their total must
                // stay under 5% of the 440 Hz reference's total.
                EXPECT_LT(energy, 0.05 * refEnergy);
            } else {
                // The strongest class must be the tone's own pitch class.
                EXPECT_EQ(std::max_element(chroma.begin(), chroma.end()) - chroma.begin(), c.pitchClass);
            }
        }
    }
}

} // namespace
