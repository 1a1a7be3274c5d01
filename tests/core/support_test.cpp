// Checks of the test support code itself: files the generator writes are what
// they claim to be, and the analysis helper measures precisely enough.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        ASSERT_FALSE(path.empty());
        const fx::Probe p = fx::probe(path);
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.streams.size(), 1u);
        const fx::Probe::Stream& s = p.streams[0];
        EXPECT_EQ(s.codec, c.codec);
        EXPECT_EQ(s.rate, c.rate);
        EXPECT_EQ(s.channels, c.channels);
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
    const auto stamp = std::filesystem::last_write_time(paths[0]);

    // Same name and parameters: the file is reused. Other parameters: it is rewritten.
    EXPECT_EQ(fx::tone("shared.flac", tone(0.5, 44100, 2)), paths[0]);
    EXPECT_EQ(std::filesystem::last_write_time(paths[0]), stamp);
    ASSERT_EQ(fx::tone("shared.flac", tone(0.5, 22050, 2)), paths[0]);
    EXPECT_EQ(fx::probe(paths[0]).firstAudio()->rate, 22050);

    // Nothing half-written is left beside the fixtures.
    for (const auto& e : std::filesystem::directory_iterator(fx::tempDir()))
        EXPECT_EQ(e.path().filename().string().rfind(".part-", 0), std::string::npos) << e.path();
}
