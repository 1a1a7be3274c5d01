// Checks of the test support code itself: files the generator writes are what
// they claim to be, and the analysis helper measures precisely enough.
#include "analysis.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

// Sets only duration, rate, channel count and bitrate; every other field keeps the default of
// fx::Tone, and a bitrate of 0 is what the non-mp3 cases pass.
fx::Tone tone(double seconds, int rate, int channels, int kbps = 0)
{
    fx::Tone t;
    t.seconds = seconds;
    t.rate = rate;
    t.channels = channels;
    t.bitrateKbps = kbps;
    return t;
}

} // namespace

TEST(SupportFixtures, FormatsAreWhatTheyClaim)
{
    // One row per generated file: the generator to run and what fx::probe must report for it; a
    // length of -1 means the probe must report exactly -1 rather than a near value.
    struct Case {
        const char* what;
        std::function<std::string()> make;
        const char* codec;
        int rate;
        int channels;
        double streamSeconds;    // -1: the stream declares no length
        double containerSeconds; // -1: the container declares no length
        double tolerance;
    };
    // PCM and FLAC rows allow 1 ms of length error, while the mp3, aac, vorbis and opus rows allow
    // 30 to 80 ms; the undeclared rows carry tolerance 0 because their lengths are compared
    // exactly against -1.
    const Case cases[] = {
        {"wav", [] { return fx::tone("t.wav", tone(1.0, 44100, 2)); }, "pcm_s16le", 44100, 2, 1.0, 1.0, 0.001},
        {"float wav", [] { auto t = tone(1.0, 48000, 1); t.codec = "pcm_f32le"; return fx::tone("f.wav", t); },
         "pcm_f32le", 48000, 1, 1.0, 1.0, 0.001},
        {"flac", [] { return fx::tone("t.flac", tone(1.0, 48000, 2)); }, "flac", 48000, 2, 1.0, 1.0, 0.001},
        {"mp3 cbr stereo", [] { return fx::tone("s.mp3", tone(1.0, 44100, 2, 192)); }, "mp3", 44100, 2, 1.0, 1.0, 0.06},
        {"mp3 mono 22050", [] { return fx::tone("m.mp3", tone(1.0, 22050, 1, 64)); }, "mp3", 22050, 1, 1.0, 1.0, 0.08},
        {"m4a", [] { return fx::tone("t.m4a", tone(1.0, 44100, 2)); }, "aac", 44100, 2, 1.0, 1.0, 0.06},
        {"ogg", [] { return fx::tone("t.ogg", tone(1.0, 44100, 2)); }, "vorbis", 44100, 2, 1.0, 1.0, 0.03},
        {"opus", [] { return fx::tone("t.opus", tone(1.0, 48000, 2)); }, "opus", 48000, 2, 1.0, 1.0, 0.03},
        {"aiff", [] { return fx::tone("t.aiff", tone(1.0, 44100, 2)); }, "pcm_s16be", 44100, 2, 1.0, 1.0, 0.001},
        {"silence", [] { return fx::silence("quiet.wav", 0.5, 22050, 1); }, "pcm_s16le", 22050, 1, 0.5, 0.5, 0.001},
        {"chinese name with spaces", [] { return fx::tone("歌曲 目录/练习 曲.flac", tone(0.5, 44100, 2)); }, "flac",
         44100, 2, 0.5, 0.5, 0.001},
        {"progression", [] { fx::Progression p; p.secondsPerChord = 0.5; p.repeats = 1; return fx::progression("p.wav", p); },
         "pcm_s16le", 44100, 2, 2.0, 2.0, 0.001},
        {"undeclared mka", [] { return fx::undeclaredLength("u.mka", tone(1.0, 44100, 2)); }, "flac", 44100, 2, -1, -1, 0},
        {"undeclared flac", [] { return fx::undeclaredLength("u.flac", tone(1.0, 44100, 1)); }, "flac", 44100, 1, -1, -1, 0},
        {"container only", [] { return fx::containerLengthOnly("c.mka", tone(1.0, 48000, 2)); }, "flac", 48000, 2, -1, 1.0,
         0.001},
    };
    // SCOPED_TRACE labels any failure with the row's name, since every row runs the same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        ASSERT_FALSE(path.empty());
        // ASSERT rather than EXPECT, because the stream checks below index p.streams[0] and would
        // read past an empty list.
        const fx::Probe p = fx::probe(path);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.streams.size(), 1u);
        const fx::Probe::Stream& s = p.streams[0];
        EXPECT_EQ(s.codec, c.codec);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.channels, c.channels);
        // Stream length and container length are checked separately, so the "container only" row
        // can require a missing stream length (-1) beside a declared container length of 1.0 s.
        if (c.streamSeconds < 0)
            EXPECT_EQ(s.seconds, -1);
        else
            EXPECT_NEAR(s.seconds, c.streamSeconds, c.tolerance);
        if (c.containerSeconds < 0)
            EXPECT_EQ(p.seconds, -1);
        else
            EXPECT_NEAR(p.seconds, c.containerSeconds, c.tolerance);
    }
}

// A file whose first stream is video must still probe with the audio as the second stream, and a
// video-only file must have streams but no audio one.
TEST(SupportFixtures, VideoFiles)
{
    const fx::Probe first = fx::probe(fx::videoFirstMp4("v.mp4", tone(1.0, 44100, 2)));
    ASSERT_EQ(first.streams.size(), 2u);
    EXPECT_EQ(first.streams[0].type, "video");
    EXPECT_EQ(first.streams[1].type, "audio");
    EXPECT_EQ(first.streams[1].codec, "aac");

    const fx::Probe only = fx::probe(fx::videoOnlyMp4("vo.mp4"));
    ASSERT_TRUE(only.ok);
    ASSERT_FALSE(only.streams.empty());
    EXPECT_EQ(only.firstAudio(), nullptr);
}

// Four threads ask for the same fixture at once; each must get the same path, so concurrent
// requests for one name and set of parameters end in one file.
TEST(SupportFixtures, CachedPerParametersAcrossThreads)
{
    std::vector<std::future<std::string>> same;
    for (int i = 0; i < 4; ++i)
        same.push_back(std::async(std::launch::async, [] { return fx::tone("shared.flac", tone(0.5, 44100, 2)); }));
    std::vector<std::string> paths;
    for (auto& f : same)
        paths.push_back(f.get());
    for (const auto& p : paths)
        EXPECT_EQ(p, paths[0]);
    // The modification time taken here shows whether the next identical request rewrites the file.
    const auto stamp = std::filesystem::last_write_time(paths[0]);

    // Same name and parameters: the file is reused. Other parameters: it is rewritten.
    EXPECT_EQ(fx::tone("shared.flac", tone(0.5, 44100, 2)), paths[0]);
    EXPECT_EQ(std::filesystem::last_write_time(paths[0]), stamp);
    // Same name with another rate returns the same path, but the probe must now see 22050 Hz, so
    // the file was rewritten in place.
    ASSERT_EQ(fx::tone("shared.flac", tone(0.5, 22050, 2)), paths[0]);
    EXPECT_EQ(fx::probe(paths[0]).firstAudio()->rate, 22050);

    // Nothing half-written is left beside the fixtures.
    for (const auto& e : std::filesystem::directory_iterator(fx::tempDir()))
        EXPECT_EQ(e.path().filename().string().rfind(".part-", 0), std::string::npos) << e.path();
}

// Synthesised signals with known pitch: dominantFrequency must land within maxCents of the true
// frequency for off-bin, phased, noisy, square, low and high tones.
TEST(SupportAnalysis, FrequencyWellUnderACent)
{
    struct Case {
        double freq;
        int rate;
        double seconds;
        double phase;
        double noise; // uniform noise amplitude added to a 0.5 sine
        bool square;
        double maxCents;
    };
    // 440 · 2^(2.3/12) is about 502.5 Hz.
    const double f = 440.0 * std::pow(2.0, 2.3 / 12.0); // between semitones, off any bin
    const Case cases[] = {
        {f, 44100, 0.5, 0.0, 0.0, false, 0.01},   {f, 48000, 0.5, 1.3, 0.0, false, 0.01},
        {440.0, 44100, 2.0, 0.7, 0.0, false, 0.01}, {f, 48000, 1.0, 0.2, 0.05, false, 0.1},
        {f, 44100, 1.0, 0.0, 0.0, true, 0.1},      {55.0, 22050, 0.5, 2.0, 0.0, false, 0.1},
        {3520.3, 48000, 0.5, 0.0, 0.0, false, 0.01},
    };
    // A fixed seed makes the noise repeatable; the one generator runs on across cases, so each
    // case's noise depends on how many samples came before it.
    unsigned seed = 12345;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz at " << c.rate << " for " << c.seconds << " s");
        std::vector<float> x(size_t(c.seconds * c.rate));
        for (size_t i = 0; i < x.size(); ++i) {
            const double ph = 2 * M_PI * c.freq * double(i) / c.rate + c.phase;
            double v = c.square ? (std::sin(ph) >= 0 ? 0.5 : -0.5) : 0.5 * std::sin(ph);
            seed = seed * 1103515245u + 12345u;
            // seed >> 8 keeps 24 bits; divided by 2^24 that is in [0, 1), then mapped to [-1, 1)
            // and scaled. The seed advances even when noise is 0.
            v += c.noise * (double(seed >> 8) / double(1u << 24) * 2 - 1);
            x[i] = float(v);
        }
        EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(x, c.rate), c.freq)), c.maxCents);
        // Level checks only for clean sines: a 0.5 sine has an RMS of 0.5/√2 ≈ 0.354 and an
        // amplitude of 0.5 at its own frequency.
        if (!c.square && c.noise == 0) {
            EXPECT_NEAR(an::rms(x), 0.5 / std::sqrt(2.0), 1e-3);
            EXPECT_NEAR(an::amplitudeAt(x, c.rate, c.freq), 0.5, 1e-3);
            EXPECT_LT(an::amplitudeAt(x, c.rate, c.freq * 1.25), 0.01); // a third away: absent
        }
    }
    // All-zero input must report 0 Hz rather than some bin's frequency.
    EXPECT_EQ(an::dominantFrequency(std::vector<float>(48000, 0.0f), 48000), 0.0);
}

// Generated files decoded back must keep their frequency and level, with looser limits for the
// lossy formats.
TEST(SupportAnalysis, DecodedFixturesCarryTheirSignal)
{
    struct Case {
        std::string name;
        fx::Tone tone;
        double maxCents;
        double levelTolerance;
    };
    // The other tones copy this one and change only their own fields, so every case keeps 523.25
    // Hz at level 0.5 for 1 s.
    fx::Tone stereo;
    stereo.freq = 523.25;
    stereo.level = 0.5;
    stereo.seconds = 1.0;
    fx::Tone mono22 = stereo;
    mono22.rate = 22050;
    mono22.channels = 1;
    mono22.bitrateKbps = 64;
    fx::Tone opus = stereo;
    opus.rate = 48000;
    fx::Tone split = stereo;
    split.rightFreq = 659.26;
    const Case cases[] = {
        {"d.wav", stereo, 0.01, 0.002},
        {"d.flac", split, 0.01, 0.002},
        {"d.mp3", mono22, 0.5, 0.03},
        {"d.m4a", stereo, 0.5, 0.03},
        {"d.opus", opus, 0.5, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Decoding is asked for the tone's own channel count, and the result must match it.
        const int ch = c.tone.channels;
        const an::Decoded d = an::decode(fx::tone(c.name, c.tone), ch);
        ASSERT_EQ(d.channels, ch);
        ASSERT_EQ(d.rate, c.tone.rate);
        // At least 90 % of one second must decode, so the middle half below is long enough to
        // measure.
        ASSERT_GT(d.framesCount(), size_t(0.9 * d.rate));
        // The middle half: away from codec priming and the abrupt ends.
        const auto middle = an::frames(d.samples, ch, d.framesCount() / 4, d.framesCount() / 2);
        // For mono, ch - 1 is 0, so "right" is the same channel as left and is checked against the
        // left frequency.
        const auto left = an::channel(middle, ch, 0), right = an::channel(middle, ch, ch - 1);
        EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(left, d.rate), c.tone.freq)), c.maxCents);
        const double rightFreq = c.tone.rightFreq > 0 ? c.tone.rightFreq : c.tone.freq;
        EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(right, d.rate), rightFreq)), c.maxCents);
        EXPECT_NEAR(an::rms(left), c.tone.level / std::sqrt(2.0), c.levelTolerance);
        // Peak gets twice the RMS tolerance.
        EXPECT_NEAR(an::peak(left), c.tone.level, 2 * c.levelTolerance);
    }
    // A missing file must decode to rate 0 instead of failing the test process.
    EXPECT_EQ(an::decode(fx::pathFor("missing.wav")).rate, 0);
}
