/*
 * Tests the FfPcm decoder against audio fixtures that ffmpeg writes for each test: files are
 * opened by UTF-8 path, wide path or descriptor and read back as interleaved float frames. The
 * checks cover channel and rate handling, declared length, rejected arguments, chunk-independent
 * reads, rewinding, exact and warm seeks compared with a full decode, and damaged input. The
 * helpers build tones, make a chirp whose samples differ at every position, pull frames in chunks
 * or in one read, and measure the largest sample difference. Every reader is opened before it is
 * read or seeked, and a failed open leaves it closed.
 */
#include "analysis.h"
#include "ff_pcm.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Fills an fx::Tone with stereo 44100 Hz defaults; the level is left as fx::Tone sets it unless
// the caller assigns it afterwards.
fx::Tone tone(double freq, double seconds, int rate = 44100, int channels = 2, int kbps = 0)
{
    fx::Tone t;
    t.freq = freq;
    t.seconds = seconds;
    t.rate = rate;
    t.channels = channels;
    t.bitrateKbps = kbps;
    return t;
}

// A rising tone in each channel: every position has its own samples, so a
// shifted read cannot pass for the right one.
std::string chirp(const std::string& name, int rate, double seconds, const std::string& codecArgs = "")
{
    // Returns an empty string when ffmpeg fails, so every caller asserts on emptiness before
    // opening. The codec arguments come before the output path, so ffmpeg applies them to the
    // encoded file.
    const std::string path = fx::pathFor(name);
    return fx::ffmpeg("-f lavfi -i aevalsrc=0.5*sin(2*PI*(300+400*t)*t)|0.4*sin(2*PI*(500+100*t)*t):s=" +
                      std::to_string(rate) + ":d=" + std::to_string(seconds) + " " + codecArgs + " \"" + path + "\"")
               ? path
               : std::string();
}

// Reads until readFrames fails or returns no frames, and appends only got * channels floats. With
// chunk 1000 in stereo, a last read of 300 frames adds 600 floats and none of the buffer's stale
// tail.
std::vector<float> readAll(FfPcm& pcm, uint64_t chunk = 1000)
{
    std::vector<float> all;
    std::vector<float> buf(chunk * pcm.channels());
    for (;;) {
        uint64_t got = 0;
        if (pcm.readFrames(buf.data(), chunk, &got) != 0 || got == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + long(got * pcm.channels()));
    }
    return all;
}

// Makes a single read and expects success even at the end of the stream, where got is 0 and the
// result comes back empty; the end-of-stream checks rely on this.
std::vector<float> readSome(FfPcm& pcm, uint64_t frames)
{
    std::vector<float> buf(frames * pcm.channels());
    uint64_t got = 0;
    EXPECT_EQ(pcm.readFrames(buf.data(), frames, &got), 0);
    buf.resize(got * pcm.channels());
    return buf;
}

// Compares only the first n samples, so callers pass the length of the shorter vector.
double maxDiff(const float* a, const float* b, size_t n)
{
    double m = 0;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, double(std::fabs(a[i] - b[i])));
    return m;
}

} // namespace

TEST(FfPcm, MonoMp3ReadsAsStereoWithEqualChannelsAtItsOwnRate)
{
    const std::string path = fx::tone("mono22050.mp3", tone(440, 2.0, 22050, 1, 64));
    ASSERT_FALSE(path.empty());
    FfPcm pcm;
    // Asking for 2 channels upmixes the mono file, and both channels must then be identical.
    ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0);
    EXPECT_EQ(pcm.sampleRate(), 22050u);
    EXPECT_EQ(pcm.channels(), 2u);
    std::vector<float> all = readAll(pcm);
    ASSERT_GT(all.size(), 2u * 22050);
    const std::vector<float> left = an::channel(all, 2, 0), right = an::channel(all, 2, 1);
    EXPECT_EQ(left, right);
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(left, 22050), 440)), 0.5);

    // Reopening the same object without close() replaces the stream; with 1 channel it yields as
    // many frames as one channel of the stereo read.
    ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 1), 0);
    EXPECT_EQ(pcm.channels(), 1u);
    EXPECT_EQ(pcm.sampleRate(), 22050u);
    EXPECT_EQ(readAll(pcm).size(), left.size());
}

TEST(FfPcm, ReadsTheFirstAudioStreamOfAVideoAndRejectsFilesWithoutAudio)
{
    const std::string video = fx::videoFirstMp4("video_first.mp4", tone(660, 2.0));
    ASSERT_FALSE(video.empty());
    FfPcm pcm;
    ASSERT_EQ(pcm.openPathUtf8(video.c_str(), 2), 0);
    EXPECT_EQ(pcm.sampleRate(), 44100u);
    std::vector<float> all = readAll(pcm);
    // Halving the float count gives frames; 2 s at 44100 Hz must come out within 50 ms.
    EXPECT_NEAR(double(all.size() / 2) / 44100, 2.0, 0.05);
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(an::channel(all, 2, 0), 44100), 660)), 0.5);

    const std::string silentFilm = fx::videoOnlyMp4("video_only.mp4");
    ASSERT_FALSE(silentFilm.empty());
    // This object was open on the video a moment before, so the failed open must also drop that
    // stream, which the zero length and failed read confirm.
    EXPECT_EQ(pcm.openPathUtf8(silentFilm.c_str(), 2), 1);
    EXPECT_EQ(pcm.lengthFrames(), 0u);
    float buf[8];
    uint64_t got = 1;
    EXPECT_EQ(pcm.readFrames(buf, 4, &got), 1); // the failed open left it closed
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(sorvane_probe_duration_ms(silentFilm.c_str()), 0);
}

TEST(FfPcm, DeclaredLengthComesFromTheStreamOrElseTheContainer)
{
    // WAV: the stream declares it, to the frame.
    const std::string wav = fx::tone("len.wav", tone(440, 1.5, 48000));
    const std::string mka = fx::containerLengthOnly("len_container.mka", tone(440, 1.5));
    const std::string bare = fx::undeclaredLength("len_none.mka", tone(440, 1.5));
    ASSERT_FALSE(wav.empty() || mka.empty() || bare.empty());

    FfPcm pcm;
    ASSERT_EQ(pcm.openPathUtf8(wav.c_str(), 2), 0);
    // A WAV header gives the exact count: 1.5 s × 48000 = 72000 frames.
    EXPECT_EQ(pcm.lengthFrames(), 72000u);
    EXPECT_EQ(sorvane_probe_duration_ms(wav.c_str()), 1500);

    ASSERT_EQ(pcm.openPathUtf8(mka.c_str(), 2), 0);
    // Only the container duration is known here, so 1.5 s × 44100 = 66150 is matched within 50
    // frames.
    EXPECT_NEAR(double(pcm.lengthFrames()), 66150.0, 50.0);
    EXPECT_NEAR(sorvane_probe_duration_ms(mka.c_str()), 1500, 2);

    ASSERT_EQ(pcm.openPathUtf8(bare.c_str(), 2), 0);
    // With no declared length, lengthFrames reports 0.
    EXPECT_EQ(pcm.lengthFrames(), 0u);
    EXPECT_EQ(sorvane_probe_duration_ms(bare.c_str()), 0);
    EXPECT_EQ(readAll(pcm).size(), 2u * 66150); // undeclared, yet all there
}

TEST(FfPcm, ReadFramesFailsWithoutBufferFramesOrFile)
{
    const std::string wav = fx::tone("args.wav", tone(440, 0.2));
    float buf[64];
    uint64_t got = 7;
    FfPcm never;
    // A default-constructed reader fails every read and both seek kinds, and it still clears got.
    EXPECT_EQ(never.readFrames(buf, 8, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(never.seekFrame(0), 1);
    EXPECT_EQ(never.seekFrameExact(0), 1);

    FfPcm pcm;
    ASSERT_EQ(pcm.openPathUtf8(wav.c_str(), 2), 0);
    got = 7;
    // A zero frame count or a null buffer fails and sets got to 0, while a null got pointer is
    // accepted and the read succeeds.
    EXPECT_EQ(pcm.readFrames(buf, 0, &got), 1);
    EXPECT_EQ(got, 0u);
    got = 7;
    EXPECT_EQ(pcm.readFrames(nullptr, 8, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(pcm.readFrames(buf, 8, nullptr), 0);

    pcm.close();
    // Closing twice must be harmless.
    pcm.close();
    got = 7;
    EXPECT_EQ(pcm.readFrames(buf, 8, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(pcm.openPathUtf8(nullptr, 2), 1);
    EXPECT_EQ(pcm.openPathUtf8("", 2), 1);
    EXPECT_EQ(pcm.openPathW(nullptr, 2), 1);
    EXPECT_EQ(pcm.openPathW(L"", 2), 1);
    EXPECT_EQ(pcm.openPathUtf8(fx::pathFor("does-not-exist.wav").c_str(), 2), 1);
    EXPECT_EQ(pcm.openPathUtf8(fx::tempDir().c_str(), 2), 1); // a directory
    EXPECT_EQ(pcm.openFd(-1, true, 2), 1);
}

TEST(FfPcm, TheSizeOfReadsDoesNotChangeWhatIsRead)
{
    const std::string path = chirp("chunks.mp3", 44100, 0.5, "-b:a 128k");
    ASSERT_FALSE(path.empty());
    FfPcm pcm;
    ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0);
    const std::vector<float> big = readAll(pcm, 100000);
    ASSERT_GT(big.size(), 2u * 20000);
    // 1152 is the samples per channel in an MP3 frame and 1153 straddles it; every chunk size must
    // reproduce the single large read exactly after a seek to 0.
    for (uint64_t chunk : {1, 7, 1152, 1153}) {
        ASSERT_EQ(pcm.seekFrame(0), 0);
        EXPECT_EQ(readAll(pcm, chunk), big) << chunk;
    }
}

TEST(FfPcm, SeekingToZeroAfterTheEndReadsTheStartAgain)
{
    struct Case { const char* name; double tolerance; size_t extraTail; };
    // AAC's noise substitution draws fresh random numbers after a restart;
    // the Ogg demuxer trims the last Vorbis packet only on the first pass.
    const Case cases[] = {{"again.wav", 0, 0},   {"again.mp3", 0, 0},     {"again.ogg", 0, 1024},
                          {"again.opus", 0, 0}, {"again.m4a", 0.01, 0}};
    for (const Case& c : cases) {
        const std::string path = chirp(c.name, 44100, 1.0);
        ASSERT_FALSE(path.empty()) << c.name;
        FfPcm pcm;
        ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0) << c.name;
        const std::vector<float> first = readAll(pcm);
        ASSERT_GT(first.size(), 2u * 40000) << c.name;
        // Reading again after the end yields nothing instead of restarting.
        EXPECT_TRUE(readSome(pcm, 100).empty()) << c.name;
        ASSERT_EQ(pcm.seekFrame(0), 0) << c.name;
        const std::vector<float> again = readAll(pcm);
        ASSERT_GE(again.size(), first.size()) << c.name;
        // extraTail allows the second pass up to that many extra frames (twice as many floats).
        EXPECT_LE(again.size(), first.size() + 2 * c.extraTail) << c.name;
        // Only the first pass's length is compared, so the extra tail is ignored.
        EXPECT_LE(maxDiff(again.data(), first.data(), first.size()), c.tolerance) << c.name;
    }
}

TEST(FfPcm, OpensChineseNamesWithSpacesThroughBothPathForms)
{
    const std::string path = fx::tone("练习 曲 一.mp3", tone(440, 1.0, 44100, 2, 128));
    ASSERT_FALSE(path.empty());
    const std::string dir = fx::tempDir();
    // Each byte of dir becomes one wide character, which reproduces the path only while tempDir is
    // ASCII.
    const std::wstring wide = std::wstring(dir.begin(), dir.end()) + L"/练习 曲 一.mp3";

    FfPcm pcm;
    ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0);
    const std::vector<float> viaUtf8 = readAll(pcm);
    ASSERT_EQ(pcm.openPathW(wide.c_str(), 2), 0);
    EXPECT_EQ(readAll(pcm), viaUtf8);
    // 1 s within 60 ms leaves room for MP3 encoder padding.
    EXPECT_NEAR(sorvane_probe_duration_ms(path.c_str()), 1000, 60);
    EXPECT_EQ(sorvane_probe_duration_ms_w(wide.c_str()), sorvane_probe_duration_ms(path.c_str()));

    // A lone surrogate names no file.
    const wchar_t broken[] = {L'/', L't', L'm', L'p', L'/', wchar_t(0xD800), L'.', L'm', L'p', L'3', 0};
    // Conversion of the lone surrogate cannot succeed, so open fails and the wide probe reports 0.
    EXPECT_EQ(pcm.openPathW(broken, 2), 1);
    EXPECT_EQ(sorvane_probe_duration_ms_w(broken), 0);
}

TEST(FfPcm, ReadsFromADescriptorAndClosesItOnlyWhenOwned)
{
    const std::string path = fx::tone("fd.flac", tone(880, 1.0));
    ASSERT_FALSE(path.empty());

    // A pipe cannot seek: the reader must still get all of it.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer runs on its own thread so the pipe never fills while the reader is blocked. It
    // closes the write end when done so the reader sees end of file.
    std::thread writer([&] {
        int in = ::open(path.c_str(), O_RDONLY);
        char buf[4096];
        ssize_t n;
        // Stops on a failed open, at end of file or on a short write; the read end is not closed
        // here, since the reader owns it.
        while (in >= 0 && (n = ::read(in, buf, sizeof buf)) > 0) {
            if (::write(fds[1], buf, size_t(n)) != n)
                break;
        }
        ::close(in);
        ::close(fds[1]);
    });
    {
        FfPcm pcm;
        ASSERT_EQ(pcm.openFd(fds[0], true, 2), 0);
        const std::vector<float> all = readAll(pcm);
        // FLAC is lossless, so exactly 1.0 s × 44100 frames × 2 channels must arrive even though
        // the pipe cannot seek.
        EXPECT_EQ(all.size(), 2u * 44100);
        EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(an::channel(all, 2, 1), 44100), 880)), 0.05);
    }
    writer.join();
    // F_GETFD returns -1 on a closed descriptor, showing that the owning reader closed it when it
    // went out of scope.
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1); // owned: closed with the reader

    const std::string junk = fx::writeBytes("fd_junk.bin", std::string(4096, '\x80')); // no demuxer claims it
    int owned = ::open(junk.c_str(), O_RDONLY);
    int lent = ::open(junk.c_str(), O_RDONLY);
    FfPcm pcm;
    // An owned descriptor is closed even when the open fails.
    EXPECT_EQ(pcm.openFd(owned, true, 2), 1);
    EXPECT_EQ(fcntl(owned, F_GETFD), -1);
    // A lent descriptor stays open after a failed open, and the test closes it itself.
    EXPECT_EQ(pcm.openFd(lent, false, 2), 1);
    EXPECT_NE(fcntl(lent, F_GETFD), -1);
    ::close(lent);
}

TEST(FfPcm, DecodedSamplesMatchTheGeneratedTone)
{
    // Per format: pitch tolerance in cents, level tolerance in dB, and length tolerance in ms,
    // where 0 means an exact frame count.
    struct Case { const char* name; int kbps; double cents; double levelDb; double lengthMs; };
    const Case cases[] = {
        {"sig.wav", 0, 0.05, 0.01, 0},   {"sig.flac", 0, 0.05, 0.01, 0}, {"sig.mp3", 192, 0.5, 0.4, 30},
        {"sig.m4a", 192, 0.5, 0.3, 30}, {"sig.ogg", 0, 0.5, 0.3, 30},   {"sig.opus", 128, 0.5, 0.5, 30},
    };
    const double freq = 1000, level = 0.5, seconds = 2.0;
    for (const Case& c : cases) {
        fx::Tone t = tone(freq, seconds, 44100, 2, c.kbps);
        t.level = level;
        const std::string path = fx::tone(c.name, t);
        ASSERT_FALSE(path.empty()) << c.name;
        FfPcm pcm;
        ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0) << c.name;
        const int rate = int(pcm.sampleRate());
        // Opus decodes at 48000 Hz whatever the source rate, and every other format keeps 44100.
        EXPECT_EQ(rate, std::string(c.name).ends_with(".opus") ? 48000 : 44100) << c.name;
        const std::vector<float> all = readAll(pcm);
        EXPECT_NEAR(double(all.size() / 2) * 1000 / rate, seconds * 1000, c.lengthMs + 0.01) << c.name;
        for (int ch = 0; ch < 2; ++ch) {
            // Leave out codec warm-up and tail.
            const std::vector<float> mid = an::channel(an::frames(all, 2, rate / 4, all.size() / 2 - rate / 2), 2, ch);
            EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(mid, rate), freq)), c.cents) << c.name;
            // A sine of amplitude 0.5 has an RMS of 0.5/√2 ≈ 0.354, and the decoded RMS must match
            // it within the case's dB.
            EXPECT_LT(std::fabs(20 * std::log10(an::rms(mid) / (level / std::sqrt(2.0)))), c.levelDb) << c.name;
        }
    }
}

TEST(FfPcmExactSeek, LandsOnTheSampleAFullDecodeHasThere)
{
    // AAC's noise substitution is random, so its samples differ slightly after
    // any restart.
    struct Case { const char* name; int rate; const char* args; double tolerance; };
    const Case cases[] = {
        {"exact.wav", 44100, "", 0},
        {"exact.flac", 48000, "", 0},
        {"exact.mp3", 44100, "-b:a 128k", 1e-6},
        {"exact_vbr.mp3", 44100, "-q:a 4", 1e-6},
        {"exact.m4a", 44100, "-b:a 128k", 1e-2},
        {"exact.ogg", 44100, "", 1e-6},
        {"exact.opus", 48000, "", 1e-6},
    };
    for (const Case& c : cases) {
        const std::string path = chirp(c.name, c.rate, 4.0, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        FfPcm pcm;
        ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0) << c.name;
        const std::vector<float> full = readAll(pcm, 4096);
        const uint64_t n = full.size() / 2;
        // More than 3.5 s of frames is needed so that 3 × rate + 7 and n − 9000 fall inside the
        // stream.
        ASSERT_GT(n, uint64_t(c.rate) * 7 / 2) << c.name;

        // Forward and backward, across frame and seek-point boundaries.
        const uint64_t targets[] = {3 * uint64_t(c.rate) + 7, 1, 0, 1151, 1152, 4097, uint64_t(c.rate),
                                    n / 2 + 333, n - 9000, n - 500};
        for (uint64_t t : targets) {
            ASSERT_EQ(pcm.seekFrameExact(t), 0) << c.name << " @" << t;
            const std::vector<float> got = readSome(pcm, 2048);
            // Near the end fewer frames remain: a target of n − 500 expects 500 frames, not 2048.
            const size_t expect = size_t(std::min<uint64_t>(2048, n - t));
            ASSERT_EQ(got.size() / 2, expect) << c.name << " @" << t;
            EXPECT_LE(maxDiff(got.data(), full.data() + t * 2, got.size()), c.tolerance) << c.name << " @" << t;
        }
        // A seek beyond the end succeeds, and the next read returns nothing.
        ASSERT_EQ(pcm.seekFrameExact(n + 10), 0) << c.name;
        EXPECT_TRUE(readSome(pcm, 100).empty()) << c.name;
    }
}

TEST(FfPcmExactSeek, LateInALongSongBothWaysLandOnTheSampleAFullDecodeHasThere)
{
    // Late positions in a long song, reached exactly (an export's start, a loop
    // set while playing) and warm (a loop going round). Ogg dates packets by
    // page, so its seeks must place the frame by the next page's time. Opus's
    // decoder, started again, comes back to a full decode's samples only to
    // within rounding (seen: 5e-6 at 24 kb/s); a frame off by one sample
    // differs by 0.02 or more here.
    struct Case { const char* name; int rate; const char* args; double tolerance; };
    const Case cases[] = {
        {"late.flac", 44100, "", 0},
        {"late.ogg", 44100, "", 1e-6},
        {"late_low.ogg", 44100, "-q:a 0", 1e-6}, // long pages: fewer bytes per second
        {"late.opus", 48000, "-b:a 96k", 1e-4},
        {"late_low.opus", 48000, "-b:a 24k", 1e-4},
    };
    for (const Case& c : cases) {
        // Rising slowly, every position has its own samples to the end of the song.
        const std::string path = fx::pathFor(c.name);
        // A 100 s file is generated inline, because the chirp helper's faster rise would not reach
        // to the end of so long a song.
        ASSERT_TRUE(fx::ffmpeg("-f lavfi -i aevalsrc=0.4*sin(2*PI*(300+5*t)*t)|0.4*sin(2*PI*(500+3*t)*t):s=" +
                               std::to_string(c.rate) + ":d=100 " + c.args + " \"" + path + "\""))
            << c.name;
        FfPcm pcm;
        ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0) << c.name;
        const std::vector<float> full = readAll(pcm, 4096);
        const uint64_t n = full.size() / 2;
        // At least 99 s must decode, or the late targets would fall past the end.
        ASSERT_GT(n, uint64_t(c.rate) * 99) << c.name;

        const uint64_t targets[] = {n - 3 * uint64_t(c.rate) + 123, n / 2 + 1, 90 * uint64_t(c.rate) + 4097,
                                    n * 3 / 4 + 7, 20 * uint64_t(c.rate) + 960};
        for (uint64_t t : targets) {
            for (bool warm : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(t) + (warm ? " warm" : " exact"));
                // Each target is reached exactly first and then warm, so the warm seek starts from
                // a reader already positioned there.
                ASSERT_EQ(warm ? pcm.seekFrameWarm(t) : pcm.seekFrameExact(t), 0);
                const std::vector<float> got = readSome(pcm, 4096);
                ASSERT_EQ(got.size() / 2, size_t(std::min<uint64_t>(4096, n - t)));
                EXPECT_LE(maxDiff(got.data(), full.data() + t * 2, got.size()), c.tolerance);
            }
        }
    }
}

TEST(FfPcmExactSeek, WorksRightAfterOpeningAndAfterAPlainSeek)
{
    const std::string path = chirp("exact_fresh.mp3", 44100, 3.0, "-b:a 128k");
    ASSERT_FALSE(path.empty());
    FfPcm ref;
    ASSERT_EQ(ref.openPathUtf8(path.c_str(), 2), 0);
    const std::vector<float> full = readAll(ref);
    const uint64_t t = 50000;

    FfPcm fresh; // the export case: open, then straight to the section start
    ASSERT_EQ(fresh.openPathUtf8(path.c_str(), 2), 0);
    // An exact seek made straight after opening, with no read before it.
    ASSERT_EQ(fresh.seekFrameExact(t), 0);
    std::vector<float> got = readSome(fresh, 1000);
    ASSERT_EQ(got.size(), 2000u);
    EXPECT_LE(maxDiff(got.data(), full.data() + t * 2, got.size()), 1e-6);

    FfPcm seeked; // never read from the start before
    ASSERT_EQ(seeked.openPathUtf8(path.c_str(), 2), 0);
    // A plain seek forward to 90000 first, so the exact seek to 50000 runs backward from a
    // position the reader reached without decoding.
    ASSERT_EQ(seeked.seekFrame(90000), 0);
    ASSERT_EQ(seeked.seekFrameExact(t), 0);
    got = readSome(seeked, 1000);
    ASSERT_EQ(got.size(), 2000u);
    EXPECT_LE(maxDiff(got.data(), full.data() + t * 2, got.size()), 1e-6);
}

TEST(FfPcmBadInput, DamagedFilesOpenOrFailCleanly)
{
    std::vector<std::string> files;
    // An empty file and random bytes of several sizes, each seeded with its own size.
    files.push_back(fx::writeBytes("empty.mp3", std::string()));
    for (size_t size : {1u, 17u, 4096u, 70000u})
        files.push_back(fx::randomBytes("random_" + std::to_string(size) + ".mp3", size, unsigned(size)));
    for (const char* ext : {"wav", "flac", "mp3", "m4a", "ogg", "opus"}) {
        const std::string whole = fx::tone(std::string("whole.") + ext, tone(440, 1.0));
        ASSERT_FALSE(whole.empty()) << ext;
        struct stat sb {};
        ASSERT_EQ(::stat(whole.c_str(), &sb), 0);
        // Cuts at 4 bytes, at 44 (the end of a canonical WAV header), at 300, at half, and one
        // byte short of the whole file.
        for (size_t cut : {size_t(4), size_t(44), size_t(300), size_t(sb.st_size / 2), size_t(sb.st_size - 1)}) {
            files.push_back(fx::truncated("cut" + std::to_string(cut) + "." + ext, whole, cut));
        }
    }
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        // The probe must never return a negative duration, even for files that fail to open.
        EXPECT_GE(sorvane_probe_duration_ms(f.c_str()), 0);
        FfPcm pcm;
        if (pcm.openPathUtf8(f.c_str(), 2) != 0) {
            // A failed open must leave the length at 0.
            EXPECT_EQ(pcm.lengthFrames(), 0u);
            continue;
        }
        std::vector<float> all = readAll(pcm);
        // The source is 1 s long, so more than 480000 frames (10 s at 48000 Hz) would mean decoded
        // data that is not in the file or a read that never ends.
        EXPECT_LE(all.size() / 2, uint64_t(10 * 48000)); // ends, and invents nothing
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](float v) { return std::isfinite(v); }));
        // Seeks on a damaged file that opened still return 0, and reading after them must end.
        EXPECT_EQ(pcm.seekFrameExact(1000), 0);
        readAll(pcm);
        EXPECT_EQ(pcm.seekFrame(0), 0);
        readAll(pcm);
    }
}
