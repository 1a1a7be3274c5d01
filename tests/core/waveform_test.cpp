/*
 * Tests the waveform builder by writing generated WAV and MP3 fixtures, building a record through
 * the path, wide-path and descriptor entry points, and checking each bin's minimum and maximum,
 * the duration, the normalisation, the progress reports and the rejection of bad input. The
 * progress callback is process-wide state set with sorvane_waveform_set_progress, so each fixture
 * clears it in TearDown. Tests that read a partial record rely on untouched bins reading as zero,
 * which highestNonZeroBin checks.
 */
#include "sorvane_core.h"

#include "ff_pcm.h"
#include "fixtures.h"
#include "waveform_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBins = SORVANE_WAVEFORM_BINS;

// make_unique<T>() value-initialises the record, so a plain struct starts with every peak and the
// duration at zero.
std::unique_ptr<sorvane_waveform> blankRecord()
{
    return std::make_unique<sorvane_waveform>();
}

// A square wave (10 frames per half period, so every bin sees both signs)
// whose peak is level(k).
template <class Level>
std::function<float(uint64_t)> square(Level level)
{
    // k/10 % 2 flips the sign every ten frames. For example, frames 0..9 give +level and frames
    // 10..19 give -level, while k=15 gives -level(15).
    return [level](uint64_t k) { return ((k / 10) % 2 ? -1.0f : 1.0f) * static_cast<float>(level(k)); };
}

// Scans down from the last bin and returns the first bin with a non-zero edge, or -1 when every
// bin is zero.
int highestNonZeroBin(const sorvane_waveform& w)
{
    for (int b = kBins - 1; b >= 0; --b)
        if (w.mins[b] != 0.0f || w.maxs[b] != 0.0f)
            return b;
    return -1;
}

class WaveformPeaks : public ::testing::Test {
protected:
    // Clears the callback so that a test's callback, and the user pointer to its stack-local log,
    // cannot fire during a later test.
    void TearDown() override { sorvane_waveform_set_progress(nullptr, nullptr); }
};

// Each bin's first frame holds +(b+1)/2048 and its last frame -(b+1)/2048,
// so a frame counted one bin early or late changes a bin's minimum or maximum.
TEST_F(WaveformPeaks, DeclaredLengthSpreadsTheSongEvenlyOverTheBins)
{
    // 60 s at 44100 Hz gives 2,646,000 frames.
    const uint64_t total = 60ull * 44100;
    // Integer floor of k*kBins/total. For example, frame 1291 gives 2,643,968/2,646,000 = 0 and
    // frame 1292 gives 2,646,016/2,646,000 = 1, so bin 1 starts at frame 1292.
    auto binOf = [total](uint64_t k) { return k * kBins / total; };
    const std::string path = wfx::floatWav("marks60.wav", 44100, total, [&](uint64_t k) {
        const uint64_t b = binOf(k);
        const float v = float(b + 1) / kBins;
        // The first frame of a bin is the one whose predecessor maps to another bin.
        if (k == 0 || binOf(k - 1) != b)
            return v;
        // The last frame of a bin is the one whose successor maps elsewhere, or the song's final
        // frame.
        if (k + 1 == total || binOf(k + 1) != b)
            return -v;
        return 0.0f;
    });
    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path(path.c_str(), w.get()), SORVANE_OK);
    // The WAV header declares the length, so the duration is exact.
    EXPECT_EQ(w->duration_ms, 60000);
    EXPECT_EQ(w->bin_count, kBins);
    int wrong = 0;
    for (int b = 0; b < kBins; ++b) {
        const float v = float(b + 1) / kBins;
        if (w->maxs[b] != v || w->mins[b] != -v) {
            // Only the first five wrong bins are reported, to keep the output readable, but all of
            // them are counted.
            if (++wrong <= 5)
                ADD_FAILURE() << "bin " << b << ": " << w->mins[b] << " .. " << w->maxs[b] << ", expected ±" << v;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The last bin's marker is -(kBins)/kBins = -1, so it fails if the final frame is dropped or
    // spills past the last bin.
    EXPECT_EQ(w->mins[kBins - 1], -1.0f) << "the last frame belongs to the last bin";
}

TEST_F(WaveformPeaks, UndeclaredLengthFillsOneBinPerSecond)
{
    fx::Tone tone;
    tone.seconds = 10.0;
    tone.channels = 1;
    const std::string path = fx::undeclaredLength("undeclared10.mp3", tone);
    uint64_t decodedFrames = 0;
    int rate = 0;
    {
        // The fixture is decoded independently to learn the frame count and rate the builder will
        // see, because the decoded length need not be exactly ten seconds.
        FfPcm probe;
        ASSERT_EQ(probe.openPathUtf8(path.c_str(), 1), 0);
        ASSERT_EQ(probe.lengthFrames(), 0u) << "fixture must not declare its length";
        rate = int(probe.sampleRate());
        std::vector<float> chunk(4096);
        // The comma operator reads a chunk and then tests got, so the loop stops on the first
        // empty read.
        for (uint64_t got = 0; probe.readFrames(chunk.data(), chunk.size(), &got), got > 0;)
            decodedFrames += got;
    }
    ASSERT_GT(rate, 0);

    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path(path.c_str(), w.get()), SORVANE_OK);
    // The duration must come from the frames actually decoded, with floor division to
    // milliseconds.
    EXPECT_EQ(w->duration_ms, int64_t(decodedFrames * 1000 / rate));
    EXPECT_NEAR(double(w->duration_ms), 10000.0, 100.0);
    // With one bin per second, each of the first ten bins spans a full second of the normalised
    // tone.
    for (int b = 0; b < 10; ++b) {
        EXPECT_GT(w->maxs[b], 0.9f) << "bin " << b;
        EXPECT_LT(w->mins[b], -0.9f) << "bin " << b;
    }
    // Bin 10 may hold the codec's last frame; nothing lies beyond it.
    EXPECT_LE(highestNonZeroBin(*w), 10);
}

// expectFirst and expectSecond are the normalised peaks that the bins of each second should hold.
struct LevelCase {
    const char* name;
    float firstHalf;  // peak of the first second
    float secondHalf; // peak of the second second
    float expectFirst;
    float expectSecond;
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Derives from WaveformPeaks so the progress callback is still cleared after each case.
class WaveformLevels : public WaveformPeaks, public ::testing::WithParamInterface<LevelCase> {};

// Normalising scales the whole song by one factor (floored at 1/1000), never bin by bin.
TEST_P(WaveformLevels, ScalesTheLoudestBinToFullScale)
{
    const LevelCase c = GetParam();
    // 44100 * kBins / 88200 is kBins/2, which is 1024 per the comment.
    const uint64_t total = 2 * 44100; // bin 1024 starts at frame 44100
    const std::string path = wfx::floatWav(std::string("level_") + c.name + ".wav", 44100, total,
                                           square([&](uint64_t k) { return k < 44100 ? c.firstHalf : c.secondHalf; }));
    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path(path.c_str(), w.get()), SORVANE_OK);
    for (int b = 0; b < kBins; ++b) {
        // Bins below 1024 come from the first second only, because the boundary falls exactly on a
        // bin edge.
        const float expect = b < 1024 ? c.expectFirst : c.expectSecond;
        ASSERT_FLOAT_EQ(w->maxs[b], expect) << "bin " << b;
        ASSERT_FLOAT_EQ(w->mins[b], -expect) << "bin " << b;
    }
}

// In quiet, the loudest peak of 0.25 scales by 4, giving 1.0 and 0.125*4 = 0.5. In near_silent,
// 1e-5 divided by the floored 1/1000 gives 0.01. In silent, zero must stay zero rather than
// dividing by zero.
INSTANTIATE_TEST_SUITE_P(Levels, WaveformLevels,
                         ::testing::Values(LevelCase{"full_scale", 1.0f, 1.0f, 1.0f, 1.0f},
                                           LevelCase{"quiet", 0.25f, 0.125f, 1.0f, 0.5f},
                                           LevelCase{"near_silent", 1e-5f, 1e-5f, 0.01f, 0.01f},
                                           LevelCase{"silent", 0.0f, 0.0f, 0.0f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each vector gets one entry per progress report, in the order the reports arrive.
struct ProgressLog {
    std::vector<int> filled;
    std::vector<float> peakOfFilled;   // largest |value| among the filled bins
    std::vector<int> highestNonZero;
};

TEST_F(WaveformPeaks, ProgressReportsGrowAndAreNormalisedOnTheirOwn)
{
    // The level rises linearly from 0.01 at frame 0 to about 0.51 at the end.
    const uint64_t total = 20ull * 44100;
    // Rising level: the newest bin of each partial result is its loudest.
    const std::string path =
        wfx::floatWav("ramp20.wav", 44100, total, square([&](uint64_t k) { return 0.01 + 0.5 * double(k) / total; }));
    ProgressLog log;
    sorvane_waveform_set_progress(
        [](void* user, const sorvane_waveform* partial, int filled) {
            auto* l = static_cast<ProgressLog*>(user);
            // The peak is taken over the filled prefix only, so it shows how each partial record
            // was normalised.
            float peak = 0;
            for (int b = 0; b < filled; ++b)
                peak = std::max({peak, std::fabs(partial->mins[b]), std::fabs(partial->maxs[b])});
            l->filled.push_back(filled);
            l->peakOfFilled.push_back(peak);
            l->highestNonZero.push_back(highestNonZeroBin(*partial));
        },
        &log);
    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path(path.c_str(), w.get()), SORVANE_OK);

    ASSERT_GE(log.filled.size(), 10u);
    EXPECT_EQ(log.filled.back(), kBins);
    for (size_t i = 0; i < log.filled.size(); ++i) {
        // All reports except a final one at kBins must advance by at least 32 bins.
        if (i > 0 && log.filled[i] < kBins) {
            EXPECT_GE(log.filled[i] - log.filled[i - 1], 32) << "report " << i;
        }
        EXPECT_FLOAT_EQ(log.peakOfFilled[i], 1.0f) << "report " << i;
        // No partial record may hold data past the bins it reports as filled.
        EXPECT_LT(log.highestNonZero[i], log.filled[i]) << "report " << i;
    }
    // The final result is normalised over the whole song, not the last partial.
    EXPECT_FLOAT_EQ(std::max(-w->mins[kBins - 1], w->maxs[kBins - 1]), 1.0f);
    // Bin 0 is at about 0.01/0.51, roughly 0.02, after whole-song normalisation.
    EXPECT_LT(w->maxs[0], 0.1f);
}

TEST_F(WaveformPeaks, DataEndingBeforeTheDeclaredLengthLeavesTheRestFlat)
{
    const std::string whole = wfx::floatWav("whole2.wav", 44100, 2 * 44100, square([](uint64_t) { return 0.5; }));
    // Header (58 bytes) and the first second of samples.
    const std::string cut = fx::truncated("cut2.wav", whole, 58 + 44100 * 4);
    std::vector<int> filled;
    sorvane_waveform_set_progress(
        [](void* user, const sorvane_waveform*, int f) { static_cast<std::vector<int>*>(user)->push_back(f); },
        &filled);
    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path(cut.c_str(), w.get()), SORVANE_OK);
    // The duration still follows the header's declared two seconds, not the data.
    EXPECT_EQ(w->duration_ms, 2000);
    // The 0.5 square wave normalises to full scale.
    EXPECT_FLOAT_EQ(w->maxs[0], 1.0f);
    EXPECT_FLOAT_EQ(w->mins[1023], -1.0f);
    EXPECT_EQ(highestNonZeroBin(*w), 1023);
    // The last report says where the data ended: half way, not where the reports happened to stop.
    ASSERT_FALSE(filled.empty());
    // The final count must be 1025, one more than the 1024 bins that hold the first second.
    EXPECT_EQ(filled.back() - 1, 1024);
}

TEST_F(WaveformPeaks, RejectedInputsFailAndLeaveTheRecordAlone)
{
    const std::string junk = fx::randomBytes("junk.mp3", 8192);
    const std::string missing = fx::pathFor("missing.flac");
    const std::wstring missingW(missing.begin(), missing.end());
    auto w = blankRecord();
    // These sentinel values reveal any write made by a call that fails.
    w->duration_ms = 1234;
    w->maxs[7] = 0.5f;

    EXPECT_EQ(sorvane_waveform_build_path(missing.c_str(), w.get()), SORVANE_ERR);
    EXPECT_EQ(sorvane_waveform_build_path_w(missingW.c_str(), w.get()), SORVANE_ERR);
    EXPECT_EQ(sorvane_waveform_build_path(junk.c_str(), w.get()), SORVANE_ERR);
    EXPECT_EQ(sorvane_waveform_build_path(nullptr, w.get()), SORVANE_ERR);
    EXPECT_EQ(sorvane_waveform_build_path_w(nullptr, w.get()), SORVANE_ERR);
    EXPECT_EQ(sorvane_waveform_build_path(junk.c_str(), nullptr), SORVANE_ERR);
    // The -1 descriptor is passed as owned, so it must fail without touching the record.
    EXPECT_EQ(sorvane_waveform_build_fd(-1, 1, w.get()), SORVANE_ERR);
    EXPECT_EQ(w->duration_ms, 1234);
    EXPECT_EQ(w->maxs[7], 0.5f);
}

TEST_F(WaveformPeaks, WidePathsAndDescriptorsReadTheSameSong)
{
    // 8000 frames at 8000 Hz is exactly one second.
    const std::string path = wfx::floatWav("波形 测试.wav", 8000, 8000, square([](uint64_t) { return 0.5; }));
    // The characters of tempDir are widened one by one, while the name is given as a wide literal.
    const std::wstring wide = L"" + std::wstring(fx::tempDir().begin(), fx::tempDir().end()) + L"/波形 测试.wav";

    auto w = blankRecord();
    ASSERT_EQ(sorvane_waveform_build_path_w(wide.c_str(), w.get()), SORVANE_OK);
    EXPECT_EQ(w->duration_ms, 1000);
    EXPECT_FLOAT_EQ(w->maxs[0], 1.0f);

    // Borrowed descriptor stays open; an owned one is closed, also when rejected.
    const int borrowed = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(borrowed, 0);
    auto viaFd = blankRecord();
    // Passing 0 means the descriptor is borrowed, and the test expects the same peaks as the path
    // read.
    EXPECT_EQ(sorvane_waveform_build_fd(borrowed, 0, viaFd.get()), SORVANE_OK);
    EXPECT_EQ(std::vector<float>(viaFd->maxs, viaFd->maxs + kBins), std::vector<float>(w->maxs, w->maxs + kBins));
    // F_GETFD returns -1 only when the descriptor is no longer open.
    EXPECT_NE(::fcntl(borrowed, F_GETFD), -1);
    ::close(borrowed);

    // This runs once with a record, expecting success, and once with a null record, expecting
    // failure. The owned descriptor must be closed either way.
    for (sorvane_waveform* out : {viaFd.get(), static_cast<sorvane_waveform*>(nullptr)}) {
        const int owned = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(owned, 0);
        EXPECT_EQ(sorvane_waveform_build_fd(owned, 1, out), out ? SORVANE_OK : SORVANE_ERR);
        EXPECT_EQ(::fcntl(owned, F_GETFD), -1) << "owned descriptor left open";
    }
}

} // namespace
