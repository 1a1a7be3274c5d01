/*
 * Drives the ASIO host Player against a fake driver, covering channel routing, rate and
 * buffer-size negotiation, resampling, error texts at open, probing, endpoint listing, driver
 * messages, stall detection, close and abandon, and surviving a fault inside the driver's
 * callback. A fixture test registers a FakeAsioDriver under an id and opens the Player on it with
 * a render callback and user pointer. It then starts the player and either steps the driver by
 * hand with tick() or lets it run its own thread through runRealtime(). The output-dead flag and
 * the tick source are process-wide, so the fixture clears them around each test and closes the
 * player at the end.
 */
#include "asio_fake.h"
#include "asio_host.h"
#include "output_guard.h"
#include "sound_servers.h"
#include "asio_output.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

using namespace sorvane_asio;

namespace {


// Fake millisecond clock for the stall tests: once setTickSourceForTesting installs testTick, the
// host reads time from here and a test moves it by storing values.
std::atomic<uint32_t> g_now{0};
uint32_t testTick() { return g_now.load(); }

// A render entry that plays a constant left and right value.
struct ConstantSource {
    float left = 0.25f;
    float right = -0.5f;
    // Counting render calls lets a test tell whether driver periods still reach the source after
    // the output was detached or abandoned.
    std::atomic<int> calls{0};
    // Out holds 2 * frames interleaved floats: left at even indices, right at odd ones.
    static void render(void* user, float* out, int frames)
    {
        auto* self = static_cast<ConstantSource*>(user);
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = self->left;
            out[2 * i + 1] = self->right;
        }
        self->calls.fetch_add(1);
    }
};

// A sine at a given rate, both channels.
struct SineSource {
    double freq = 440.0;
    double rate = 44100.0;
    double phase = 0.0;
    static void render(void* user, float* out, int frames)
    {
        auto* self = static_cast<SineSource*>(user);
        for (int i = 0; i < frames; ++i) {
            const float s = float(0.5 * std::sin(self->phase));
            // The phase advances 2π·freq/rate per frame at the file's rate, so after n frames
            // phase/(2π·440) equals n/rate seconds, which the tempo check relies on.
            self->phase += 2.0 * M_PI * self->freq / self->rate;
            out[2 * i] = out[2 * i + 1] = s;
        }
    }
};

// Frequency from the first and last upward zero crossings (interpolated).
double zeroCrossingFrequency(const std::vector<float>& x, double rate)
{
    double first = -1, last = -1;
    // Starts at -1 because N upward crossings span only N-1 whole cycles.
    int cycles = -1;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Linear interpolation between the two samples: with x[i-1] = -0.1 and x[i] = 0.3 the
            // crossing sits a quarter of the way, at i-1 + 0.25.
            const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++cycles;
        }
    }
    // Example: 11 crossings from sample 10 to sample 1100 give 10 cycles, so at 48000 Hz the
    // result is 10 * 48000 / 1090 ≈ 440.4 Hz. Fewer than two crossings give 0.
    return cycles > 0 ? cycles * rate / (last - first) : 0.0;
}

// Copies one channel's half-buffer as native floats, which is how the comparisons below treat the
// fake's buffers. Frames is the driver's created buffer size.
std::vector<float> floatsOf(const unsigned char* half, int frames)
{
    std::vector<float> v(static_cast<size_t>(frames));
    std::memcpy(v.data(), half, size_t(frames) * sizeof(float));
    return v;
}

// Exact comparison: every sample of the half must equal the expected value bit for bit.
bool allEqual(const std::vector<float>& v, float x)
{
    for (float s : v)
        if (s != x)
            return false;
    return true;
}

class AsioHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Probing lists the JACK server too: never reach one that is not the tests' own.
        if (!servers::jackAvailable())
            setenv("JACK_DEFAULT_SERVER", "sorvane-test-no-server", 1);
        // Clears the dead flag so one left raised by an earlier test cannot fail this one.
        sorvane_pulse_clear_output_dead();
    }
    void TearDown() override
    {
        // Closing here also covers a test that stopped early on a failed ASSERT.
        player.close();
        // Restores the host's own clock after a test replaced it.
        setTickSourceForTesting(nullptr);
        sorvane_pulse_clear_output_dead(); // the flag is process-wide
    }
    // Registers the fake as "fake:test" on every call and clears err, so later checks see only
    // this open's text. The player renders from the fixture's ConstantSource.
    bool open(fx::FakeAsioDriver& fake, int chL, int chR, double rate = 48000.0)
    {
        fake.registerAs("fake:test", "Fake Interface");
        err[0] = '\0';
        return player.open("fake:test", rate, chL, chR, &ConstantSource::render, &source, err, sizeof err);
    }

    Player player;
    ConstantSource source;
    // The error buffer handed to open; its size caps the message.
    char err[256] = {};
};

TEST_F(AsioHost, WritesTheChosenPairAndSilenceElsewhere)
{
    struct Case {
        int outputs, chL, chR;
        int expectL, expectR; // channels that end up used
    };
    // Rows hold output count, requested left/right channels and the channels the player settles
    // on. A request past the last output is limited to that output.
    const Case cases[] = {
        {2, 2, 3, 1, 1}, // both clamped to the last channel: only the left samples go there
        {4, 2, 3, 2, 3},
        {4, 1, 0, 1, 0},
        {3, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.outputs << " outputs, pair " << c.chL << "/" << c.chR);
        fx::FakeAsioConfig config;
        config.outputs = c.outputs;
        fx::FakeAsioDriver fake(config);
        ASSERT_TRUE(open(fake, c.chL, c.chR)) << err;
        EXPECT_EQ(player.channelL(), c.expectL);
        EXPECT_EQ(player.channelR(), c.expectR);
        ASSERT_TRUE(player.start());
        const int frames = fake.createdFrames();
        for (int period = 0; period < 3; ++period) {
            ASSERT_TRUE(fake.tick());
            // Reads the half-buffer index the fake reports for the period just run.
            const int half = fake.lastIndex();
            for (int ch = 0; ch < c.outputs; ++ch) {
                const std::vector<float> got = floatsOf(fake.half(ch, half), frames);
                // Every channel outside the chosen pair must carry zeros in each period.
                const float want = ch == c.expectL ? source.left : (ch == c.expectR ? source.right : 0.0f);
                EXPECT_TRUE(allEqual(got, want)) << "channel " << ch << " period " << period;
            }
        }
        player.close();
        // Close must hand the driver back before the next row creates a new fake under the same
        // id.
        EXPECT_TRUE(fake.released());
    }
}

TEST_F(AsioHost, BufferSizeAndRateFollowTheDriver)
{
    {
        fx::FakeAsioConfig config;
        // The fake refuses the requested buffer size. The test expects the player to settle on 256
        // frames and to set the driver to the file's 44100 Hz.
        config.bufferSizeOk = false;
        fx::FakeAsioDriver fake(config);
        ASSERT_TRUE(open(fake, 0, 1, 44100.0)) << err;
        EXPECT_EQ(fake.createdFrames(), 256);
        EXPECT_EQ(player.bufferFrames(), 256);
        EXPECT_EQ(player.sampleRate(), 44100.0);
        EXPECT_EQ(fake.currentRate(), 44100.0);
        player.close();
    }
    {
        // A driver fixed at its own rate keeps it; the player reports it.
        fx::FakeAsioConfig config;
        config.anyRate = false;
        config.rate = 48000.0;
        // With the rate fixed, the player takes the driver's preferred 128 frames, as checked
        // below.
        config.preferredFrames = 128;
        fx::FakeAsioDriver fake(config);
        ASSERT_TRUE(open(fake, 0, 1, 44100.0)) << err;
        EXPECT_EQ(fake.createdFrames(), 128);
        EXPECT_EQ(player.sampleRate(), 48000.0);
        player.close();
    }
}

TEST_F(AsioHost, DriverAtAnotherRateKeepsPitchAndTempo)
{
    struct Case {
        double fileRate, driverRate;
        int frames;
    };
    // Rows cover up-sampling, down-sampling, a large 22050 to 96000 ratio with small 64-frame
    // periods, and equal rates, where no converter is expected.
    const Case cases[] = {{44100, 48000, 256}, {48000, 44100, 512}, {22050, 96000, 64}, {48000, 48000, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRate << " Hz file on a " << c.driverRate << " Hz driver");
        fx::FakeAsioConfig config;
        config.anyRate = false;
        config.rate = c.driverRate;
        config.preferredFrames = c.frames;
        fx::FakeAsioDriver fake(config);
        fake.registerAs("fake:rate", "Rate");
        SineSource sine;
        sine.rate = c.fileRate;
        ASSERT_TRUE(player.open("fake:rate", c.fileRate, 0, 1, &SineSource::render, &sine, err, sizeof err)) << err;
        EXPECT_EQ(player.convertsRate(), c.fileRate != c.driverRate);
        ASSERT_TRUE(player.start());
        // One second of driver output, after the converter has settled.
        std::vector<float> left;
        // The extra 4096 frames are the settling span erased below. What remains is at least one
        // second at the driver rate.
        const size_t wanted = size_t(c.driverRate) + 4096;
        while (left.size() < wanted) {
            ASSERT_TRUE(fake.tick());
            const std::vector<float> half = floatsOf(fake.half(0, fake.lastIndex()), c.frames);
            left.insert(left.end(), half.begin(), half.end());
        }
        left.erase(left.begin(), left.begin() + 4096);
        // The frequency is measured on driver-rate output, so the tempo check that follows
        // compares the seconds the source rendered, phase/(2π·440), against all frames the driver
        // played (4096 included) over its rate, within 20 ms.
        const double f = zeroCrossingFrequency(left, c.driverRate);
        EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 1.0) << f << " Hz";
        // Tempo: the source advanced by as much time as the driver played.
        EXPECT_NEAR(sine.phase / (2.0 * M_PI * 440.0), double(left.size() + 4096) / c.driverRate, 0.02);
        player.close();
    }
}

TEST_F(AsioHost, OpenFailuresReportTheirText)
{
    struct Case {
        const char* what;
        fx::FakeAsioConfig config;
        const char* text;
    };
    // Failing configurations built from the defaults; refusedWithText copies refused and adds only
    // the driver's own error text.
    fx::FakeAsioConfig refused;
    refused.initOk = false;
    fx::FakeAsioConfig refusedWithText = refused;
    refusedWithText.initError = "Device busy";
    fx::FakeAsioConfig noOutputs;
    noOutputs.outputs = 0;
    fx::FakeAsioConfig noBuffers;
    noBuffers.createBuffersOk = false;
    // Each row expects the player's own text, except where the driver supplies one, which is
    // passed through as is.
    const Case cases[] = {
        {"init refused without a text", refused, "无法初始化 ASIO 驱动（可能被其他程序占用）"},
        {"init refused with a text", refusedWithText, "Device busy"},
        {"no outputs", noOutputs, "ASIO 驱动没有可用输出通道"},
        {"no buffers", noBuffers, "无法创建 ASIO 缓冲区"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::FakeAsioDriver fake(c.config);
        EXPECT_FALSE(open(fake, 0, 1));
        EXPECT_STREQ(err, c.text);
        // Even a failed open must release the driver, and start must fail with nothing open.
        EXPECT_TRUE(fake.released());
        EXPECT_FALSE(player.start());
    }

    // No driver is registered under this id, so creation itself fails and there is nothing to
    // release.
    EXPECT_FALSE(player.open("fake:nothing-here", 48000, 0, 1, &ConstantSource::render, &source, err, sizeof err));
    EXPECT_STREQ(err, "无法创建 ASIO 驱动");

    // The text is cut to the buffer, never in the middle of a character.
    char small[8];
    EXPECT_FALSE(player.open("fake:nothing-here", 48000, 0, 1, &ConstantSource::render, &source, small, sizeof small));
    // Each character of the expected text takes 3 bytes in UTF-8, so 8 bytes hold two characters
    // plus the terminator; a third would need 10.
    EXPECT_STREQ(small, "无法");
}

TEST_F(AsioHost, BuffersTheHostCannotWriteAreRefused)
{
    // A driver handing over read-only memory: refused at open, not faulted on later.
    class ReadOnlyBuffers : public fx::FakeAsioDriver {
    public:
        // Creates the buffers normally, then protects them, so creation reports success while the
        // memory can't be written. Open must still fail with the buffer text and release the
        // driver.
        ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t frames,
                                const ASIOCallbacks* callbacks) override
        {
            const ASIOError e = FakeAsioDriver::createBuffers(infos, count, frames, callbacks);
            protectBuffers();
            return e;
        }
    } fake;
    EXPECT_FALSE(open(fake, 0, 1));
    EXPECT_STREQ(err, "无法创建 ASIO 缓冲区");
    EXPECT_TRUE(fake.released());
}

TEST_F(AsioHost, ProbeListsDriversAndLearnsChannelNames)
{
    fx::FakeAsioConfig config;
    config.outputs = 3;
    // The empty second name is expected to come back generated as "Out 2".
    config.channelNames = {"Main L", "", "Phones"};
    fx::FakeAsioDriver fake(config);
    fake.registerAs("fake:probe", "Probe Interface");

    auto find = [](const std::vector<DriverInfo>& list) -> const DriverInfo* {
        for (const DriverInfo& d : list)
            if (d.clsid == "fake:probe")
                return &d;
        return nullptr;
    };
    // Before any open, the probe knows only the driver's id and name, with no output names.
    std::vector<DriverInfo> before = probeDrivers();
    const DriverInfo* d = find(before);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Probe Interface");
    EXPECT_TRUE(d->outputs.empty());

    // A single open fills in the channel names, which the second probe then reports.
    ASSERT_TRUE(player.open("fake:probe", 48000, 0, 1, &ConstantSource::render, &source, err, sizeof err)) << err;
    player.close();
    std::vector<DriverInfo> after = probeDrivers();
    d = find(after);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->outputs, (std::vector<std::string>{"Main L", "Out 2", "Phones"}));
}

TEST_F(AsioHost, EndpointRecordsPerChannelPair)
{
    fx::FakeAsioConfig four;
    four.outputs = 4;
    fx::FakeAsioConfig three;
    three.outputs = 3;
    // Fresh is registered but never opened, so its outputs stay unknown.
    fx::FakeAsioDriver fourOut(four), threeOut(three), fresh;
    fourOut.registerAs("fake:four", "Quad");
    threeOut.registerAs("fake:three", "Trio");
    fresh.registerAs("fake:fresh", "Fresh");
    // Opening each driver once is enough to record its output count; closing right after keeps it.
    for (const char* id : {"fake:four", "fake:three"}) {
        ASSERT_TRUE(player.open(id, 48000, 0, 1, &ConstantSource::render, &source, err, sizeof err)) << err;
        player.close();
    }

    sorvane_output_endpoint records[16];
    const int n = sorvaneAppendAsioEndpoints(records, 0, 16);
    struct Want {
        const char* id;
        const char* name;
        int l, r;
    };
    // Expected records, in order: one per pair of outputs, an odd last output on its own (Trio's
    // Out 3 at 2/2), and a single default 0/1 pair with a generic label for the unopened driver.
    const Want wants[] = {
        {"fake:four", "ASIO · Quad · Out 1 / Out 2", 0, 1},
        {"fake:four", "ASIO · Quad · Out 3 / Out 4", 2, 3},
        {"fake:three", "ASIO · Trio · Out 1 / Out 2", 0, 1},
        {"fake:three", "ASIO · Trio · Out 3", 2, 2},
        {"fake:fresh", "ASIO · Fresh · 通道 1 / 2", 0, 1},
    };
    std::vector<Want> got;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(records[i].kind, SORVANE_OUT_ASIO);
        // Only fake ids are compared; other entries, such as a JACK server the listing finds, are
        // skipped.
        if (std::strncmp(records[i].id, "fake:", 5) == 0)
            got.push_back({records[i].id, records[i].name, records[i].channel_l, records[i].channel_r});
    }
    ASSERT_EQ(got.size(), std::size(wants));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_STREQ(got[i].id, wants[i].id);
        EXPECT_STREQ(got[i].name, wants[i].name);
        EXPECT_EQ(got[i].l, wants[i].l);
        EXPECT_EQ(got[i].r, wants[i].r);
    }

    // Records stop at the capacity.
    EXPECT_EQ(sorvaneAppendAsioEndpoints(records, 14, 16), 16);
}

TEST_F(AsioHost, DriverMessagesAndResetRequest)
{
    fx::FakeAsioDriver fake;
    ASSERT_TRUE(open(fake, 0, 1)) << err;
    ASSERT_TRUE(player.start());

    struct Case {
        int32_t selector, value, answer;
    };
    // Supported-selector queries answer yes for five messages and no for latency changes and
    // unknown values; the engine version query answers 2; any other selector answers 0.
    const Case answers[] = {
        {kAsioSelectorSupported, kAsioEngineVersion, 1},   {kAsioSelectorSupported, kAsioResetRequest, 1},
        {kAsioSelectorSupported, kAsioBufferSizeChange, 1}, {kAsioSelectorSupported, kAsioResyncRequest, 1},
        {kAsioSelectorSupported, kAsioSupportsTimeInfo, 1}, {kAsioSelectorSupported, kAsioLatenciesChanged, 0},
        {kAsioSelectorSupported, 99, 0},                    {kAsioEngineVersion, 0, 2},
        {kAsioSupportsTimeInfo, 0, 0},                      {42, 0, 0},
    };
    for (const Case& c : answers)
        EXPECT_EQ(fake.sendMessage(c.selector, c.value), c.answer) << c.selector << "/" << c.value;
    // Queries alone must not raise the dead flag.
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);

    ASSERT_TRUE(fake.tick());
    const int rendered = source.calls.load();
    // A reset request is acknowledged with 1 and raises the process-wide dead flag.
    EXPECT_EQ(fake.sendMessage(kAsioResetRequest), 1);
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 1);
    // Detached: the driver's next periods no longer reach the engine.
    fake.tick();
    fake.tick();
    // The call count is unchanged after two more ticks, so the reset cut the driver's periods off
    // from the source.
    EXPECT_EQ(source.calls.load(), rendered);
    EXPECT_FALSE(player.start());

    // A dead output's driver is let go without another call.
    player.close();
    // Close after a reset leaves the driver started and unreleased.
    EXPECT_FALSE(fake.released());
    EXPECT_TRUE(fake.started());
}

TEST_F(AsioHost, EveryWatchMessageMarksTheOutputDead)
{
    // All four messages raise the flag, latency change included, even though the supported query
    // answers 0 for it.
    for (int32_t selector : {kAsioResetRequest, kAsioBufferSizeChange, kAsioResyncRequest, kAsioLatenciesChanged}) {
        sorvane_pulse_clear_output_dead();
        fx::FakeAsioDriver fake;
        ASSERT_TRUE(open(fake, 0, 1)) << err;
        EXPECT_EQ(fake.sendMessage(selector, 0), 1);
        EXPECT_EQ(sorvane_pulse_output_is_dead(), 1) << selector;
        // Abandon drops the dead output without calling the driver, leaving the player free for
        // the next row's open.
        player.abandon();
    }
}

TEST_F(AsioHost, StallIsReportedOnlyAfterTheFirstTwoSeconds)
{
    setTickSourceForTesting(testTick);
    g_now.store(100000);
    fx::FakeAsioDriver fake;
    ASSERT_TRUE(open(fake, 0, 1)) << err;
    EXPECT_EQ(sorvane_asio_output_stalled(), 0); // opened, not started
    ASSERT_TRUE(player.start());

    // No buffer switch at all during the first 2 s: not yet stalled.
    g_now.store(100000 + 1999);
    EXPECT_EQ(sorvane_asio_output_stalled(), 0);
    // Exactly 2000 ms after start with no switch counts as a stall; 1999 ms does not.
    g_now.store(100000 + 2000);
    EXPECT_EQ(sorvane_asio_output_stalled(), 1);

    // Switches resume; then 1.5 s without one.
    fake.tick();
    // The switch resets the measure to this moment, 102000 on the fake clock.
    EXPECT_EQ(sorvane_asio_output_stalled(), 0);
    g_now.store(100000 + 3000);
    EXPECT_EQ(sorvane_asio_output_stalled(), 0); // exactly 1000 ms
    // After the first switch the limit is shorter: 1500 ms since the last switch is a stall, while
    // 1000 ms was not.
    g_now.store(100000 + 3500);
    EXPECT_EQ(sorvane_asio_output_stalled(), 1);

    // A restart begins a new grace period; the tick counter may wrap.
    player.stop();
    // Sits 256 ticks before the 32-bit counter wraps. 1500 ticks later it reads 1244, yet the
    // elapsed time must still come out as 1500 ms.
    g_now.store(0xFFFFFF00u);
    ASSERT_TRUE(player.start());
    g_now.store(0xFFFFFF00u + 1500u);
    EXPECT_EQ(sorvane_asio_output_stalled(), 0);
    g_now.store(0xFFFFFF00u + 2600u);
    // 2600 ms since the restart is past the 2000 ms grace of a fresh start.
    EXPECT_EQ(sorvane_asio_output_stalled(), 1);

    sorvane_asio_detach();
    // Once detached, the output reports no stall whatever the clock reads.
    EXPECT_EQ(sorvane_asio_output_stalled(), 0);
    player.close();
}

TEST_F(AsioHost, CloseStopsAndReleasesALiveDriver)
{
    fx::FakeAsioDriver fake;
    ASSERT_TRUE(open(fake, 0, 1)) << err;
    ASSERT_TRUE(player.start());
    // A second start on a running player succeeds and changes nothing.
    EXPECT_TRUE(player.start()); // already running
    player.stop();
    EXPECT_FALSE(fake.started());
    ASSERT_TRUE(player.start());
    player.close();
    EXPECT_FALSE(fake.started());
    EXPECT_TRUE(fake.released());
    // Close also disposes the driver's buffers, leaving zero created channels.
    EXPECT_EQ(fake.createdChannels(), 0);
}

TEST_F(AsioHost, FaultInsideTheCallbackIsSurvived)
{
    // The guard is installed before the driver's own thread starts running periods.
    sorvane_asio_install_guard(pthread_self());
    fx::FakeAsioDriver fake;
    ASSERT_TRUE(open(fake, 0, 1)) << err;
    ASSERT_TRUE(player.start());
    // From here the fake runs periods on its own thread, so the test polls tick counts against a
    // deadline.
    fake.runRealtime();
    // Only a bound on a hang: a busy machine may run the driver's thread late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fake.ticks() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GE(fake.ticks(), 3);

    // The driver pulls its buffers away mid-stream: the next write faults.
    fake.protectBuffers();
    // The fault inside the callback must raise the dead flag while the process keeps running.
    while (sorvane_pulse_output_is_dead() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 1);

    // The driver's thread lives on, and its periods no longer enter the host.
    const int ticks = fake.ticks();
    const int rendered = source.calls.load();
    while (fake.ticks() < ticks + 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(fake.ticks(), ticks + 3);
    // Ticks rise while renders stay put: periods still run on the driver's thread but no longer
    // reach the source.
    EXPECT_EQ(source.calls.load(), rendered);
    // Abandon rather than close, since the dead output's driver is not to be called again.
    player.abandon();
}

TEST_F(AsioHost, AnAbandonedDriverNeverReachesTheNextPlayer)
{
    fx::FakeAsioDriver first;
    ASSERT_TRUE(open(first, 0, 1)) << err;
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(first.tick());
    // Given up without another call (as after a fault or a stall); its driver lives on.
    player.abandon();
    // Cleared so the zero checked below reflects only the abandoned driver's messages.
    sorvane_pulse_clear_output_dead();

    fx::FakeAsioDriver second;
    second.registerAs("fake:second", "Second");
    // A separate player and source, so calls reaching either one are counted apart.
    Player next;
    ConstantSource nextSource;
    ASSERT_TRUE(next.open("fake:second", 48000.0, 0, 1, &ConstantSource::render, &nextSource, err, sizeof err)) << err;
    ASSERT_TRUE(next.start());
    ASSERT_TRUE(second.tick());
    const int rendered = nextSource.calls.load();
    // One tick of the new driver gives exactly one render.
    EXPECT_EQ(rendered, 1);

    // The abandoned driver's periods and its reset and buffer-size messages go nowhere.
    const int before = source.calls.load();
    first.tick();
    first.tick();
    EXPECT_EQ(nextSource.calls.load(), rendered);
    EXPECT_EQ(source.calls.load(), before);
    for (int32_t selector : {kAsioResetRequest, kAsioBufferSizeChange, kAsioResyncRequest})
        first.sendMessage(selector);
    // None of the abandoned driver's reset, buffer-size or resync messages raise the flag.
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);

    // The driver in use is still heard, and still marks its output dead.
    ASSERT_TRUE(second.tick());
    EXPECT_EQ(nextSource.calls.load(), rendered + 1);
    EXPECT_EQ(second.sendMessage(kAsioResetRequest), 1);
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 1);
    // Ends the second player without further driver calls while its output is marked dead.
    next.abandon();
}

// Killed by the signal; a sanitizer build reports the fault and exits instead.
std::function<bool(int)> diesOf(int sig)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)sig;
    // Under AddressSanitizer the sanitizer reports the fault and exits, so any exit other than a
    // clean zero counts as dying.
    return [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); };
#else
    return testing::KilledBySignal(sig);
#endif
}

TEST(AsioCrashGuardDeathTest, FaultsOutsideACallbackStillCrash)
{
    // The threadsafe style runs each death statement in a freshly started process instead of
    // forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto faultOutside = [] {
        sorvane_asio_install_guard(pthread_self());
        // A read-only anonymous page: the write below faults on the guarded thread but outside any
        // driver callback, and the guard must let it kill the process.
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    };
    EXPECT_EXIT(faultOutside(), diesOf(SIGSEGV), "");
    auto raised = [] {
        sorvane_asio_install_guard(pthread_self());
        // A raised SIGFPE must likewise pass the guard and reach its default action.
        raise(SIGFPE);
    };
    EXPECT_EXIT(raised(), diesOf(SIGFPE), "");
}

} // namespace
