#include "analysis.h"
#include "asio_fake.h"
#include "asio_host.h"
#include "fixtures.h"
#include "output_guard.h"
#include "output_servers.h"
#include "sorvane_core.h"
#include "sound_servers.h"
#include "asio_registry.h"
#include "engine_testing.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

using namespace sorvane_asio;

namespace {

using Clock = std::chrono::steady_clock;
using outsrv::PrivateJack;

struct Counter {
    std::atomic<int> calls{0};
    static void render(void* user, float* out, int frames)
    {
        for (int i = 0; i < frames * 2; ++i)
            out[i] = 0.1f;
        static_cast<Counter*>(user)->calls.fetch_add(1);
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AsioJackHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        sorvane_pulse_clear_output_dead();
    }
    void TearDown() override
    {
        player.close();
        sorvane_pulse_clear_output_dead(); // the flag is process-wide
    }
    Player player;
    Counter counter;
    char err[256] = {};
};

TEST_F(AsioJackHost, ServerShutdownReachesTheHostAsAReset)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_TRUE(player.open(jack.id(), 48000, 0, 1, &Counter::render, &counter, err, sizeof err)) << err;
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > 5; }, std::chrono::seconds(30)));
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);

    jack.stop();
    EXPECT_TRUE(waitFor([] { return sorvane_pulse_output_is_dead() == 1; }, std::chrono::seconds(30)));
    player.abandon();
}

TEST_F(AsioJackHost, BufferSizeChangeReachesTheHost)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_TRUE(player.open(jack.id(), 48000, 0, 1, &Counter::render, &counter, err, sizeof err)) << err;
    EXPECT_EQ(player.bufferFrames(), 256);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > 5; }, std::chrono::seconds(30)));

    jack_status_t status{};
    jack_client_t* other = jack_client_open("resizer", jack_options_t(JackNoStartServer | JackServerName), &status,
                                            jack.name().c_str());
    ASSERT_NE(other, nullptr);
    jack_set_buffer_size(other, 512);
    EXPECT_TRUE(waitFor([] { return sorvane_pulse_output_is_dead() == 1; }, std::chrono::seconds(30)));
    jack_client_close(other);
    player.abandon();
}

TEST_F(AsioJackHost, UnreachableServerFailsToOpenQuickly)
{
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no private JACK server (run through scripts/with-servers)";
    const auto t0 = Clock::now();
    EXPECT_FALSE(player.open("jack:sorvane-no-such-server", 48000, 0, 1, &Counter::render, &counter, err, sizeof err));
    EXPECT_STREQ(err, "无法连接 JACK 服务器 sorvane-no-such-server");
    for (const RegistryEntry& e : listDrivers())
        EXPECT_NE(e.id, "jack:sorvane-no-such-server");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
}

// ---- the engine on professional output ----

constexpr int kRecordRate = 48000;

std::string tone440(int rate)
{
    fx::Tone t;
    t.freq = 440.0;
    t.seconds = 6.0;
    t.rate = rate;
    return fx::tone("asio_tone_" + std::to_string(rate) + ".wav", t);
}

uint32_t g_fakeNow = 0;
uint32_t fakeTick() { return g_fakeNow; }

double centsOff(const std::vector<float>& mono, int rate)
{
    return an::cents(an::dominantFrequency(mono, rate), 440.0);
}

// The longest part of [from, to) clear of every overrun. An overrun is
// reported after the gap it left, so the guard reaches further back than ahead.
std::pair<size_t, size_t> longestCleanStretch(size_t from, size_t to, std::vector<size_t> xruns)
{
    std::sort(xruns.begin(), xruns.end());
    std::pair<size_t, size_t> best{from, from};
    size_t start = from;
    auto consider = [&](size_t end) {
        if (end > start && end - start > best.second - best.first)
            best = {start, end};
    };
    for (size_t x : xruns) {
        const size_t before = 8192, after = 1024;
        const size_t lo = x > before ? x - before : 0, hi = x + after;
        if (hi <= start || lo >= to)
            continue;
        consider(std::min(lo, to));
        start = std::max(start, hi);
    }
    consider(to);
    return best;
}

std::vector<float> tail(const std::vector<float>& x, size_t n)
{
    return x.size() > n ? std::vector<float>(x.end() - ptrdiff_t(n), x.end()) : x;
}

class AsioEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!servers::pulseAvailable())
            GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";
        sorvane_pulse_clear_output_dead();
        engine_ = sorvane_create();
    }
    void TearDown() override
    {
        sorvane_destroy(engine_);
        setTickSourceForTesting(nullptr);
        sorvane_pulse_clear_output_dead();
    }
    int open(const std::string& path)
    {
        err_[0] = '\0';
        return sorvane_open_path(engine_, path.c_str(), err_, sizeof err_);
    }
    int outputKind()
    {
        int kind = -1;
        sorvane_get_output(engine_, &kind, nullptr, 0, nullptr, nullptr);
        return kind;
    }
    // The dead flag is up; one poll later playback runs on the default output.
    void expectRecoveryWithinOnePoll()
    {
        ASSERT_TRUE(waitFor([] { return sorvane_pulse_output_is_dead() == 1; }, std::chrono::seconds(30)));
        servers::MonitorRecorder monitor;
        ASSERT_TRUE(monitor.start(servers::defaultSink(), kRecordRate));
        sorvane_poll(engine_);
        EXPECT_EQ(outputKind(), SORVANE_OUT_DEFAULT);
        EXPECT_EQ(sorvane_is_playing(engine_), 1);
        EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);
        // No further poll: the sound has to come from what that one poll set up.
        expectToneFrom(monitor);
    }
    void expectToneFrom(servers::MonitorRecorder& monitor)
    {
        size_t onset = an::kNone;
        waitFor([&] {
            onset = an::firstAbove(an::mixdown(monitor.snapshot(), 2), 0.05);
            return onset != an::kNone && an::mixdown(monitor.snapshot(), 2).size() > onset + kRecordRate * 6 / 10;
        }, std::chrono::seconds(4));
        ASSERT_NE(onset, an::kNone) << "nothing reached the default output";
        const std::vector<float> mono = an::mixdown(monitor.stop(), 2);
        ASSERT_GT(mono.size(), onset + kRecordRate * 6 / 10);
        const std::vector<float> heard(mono.begin() + ptrdiff_t(onset + kRecordRate / 10),
                                       mono.begin() + ptrdiff_t(onset + kRecordRate * 6 / 10));
        EXPECT_GT(an::rms(heard), 0.1);
        EXPECT_NEAR(centsOff(heard, kRecordRate), 0.0, 5.0);
    }

    sorvane_engine* engine_ = nullptr;
    char err_[256] = {};
};

TEST_F(AsioEngine, FakeDriverPlaysTheSongAndAResetMovesItToTheDefaultOutput)
{
    fx::FakeAsioConfig config;
    config.preferredFrames = 256;
    fx::FakeAsioDriver fake(config);
    fake.registerAs("fake:engine", "Engine Fake");
    fake.recordOutput(true);
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, "fake:engine", 1, 0, err_, sizeof err_), SORVANE_OK);
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    EXPECT_STREQ(err_, "");
    fake.runRealtime();
    sorvane_play(engine_);
    ASSERT_EQ(sorvane_is_playing(engine_), 1);
    ASSERT_TRUE(waitFor([&] { return fake.ticks() > 150; }, std::chrono::seconds(3)));
    const std::vector<float> ch1 = fake.recorded(1);
    ASSERT_GT(ch1.size(), size_t(24000));
    EXPECT_NEAR(centsOff(tail(ch1, 24000), 48000), 0.0, 1.0);
    EXPECT_GT(sorvane_position_ms(engine_), 0);

    fake.recordOutput(false);
    EXPECT_EQ(fake.sendMessage(sorvane_asio::kAsioResetRequest), 1);
    expectRecoveryWithinOnePoll();
}

// Chosen while a song plays, a driver that fails is refused with its text and
// the song plays on where it was; chosen before a song opens (a saved choice
// at start-up), it is kept and the default output plays meanwhile.
TEST_F(AsioEngine, DriverThatFailsToOpenIsRefusedWhilePlayingAndFallenBackFromAtOpen)
{
    struct Case {
        std::string initError;
        const char* text;
    };
    const Case cases[] = {{"Interface in use by another program", "Interface in use by another program"},
                          {"", "无法初始化 ASIO 驱动（可能被其他程序占用）"}};
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    sorvane_play(engine_);
    for (const Case& c : cases) {
        fx::FakeAsioConfig config;
        config.initOk = false;
        config.initError = c.initError;
        fx::FakeAsioDriver fake(config);
        fake.registerAs("fake:busy", "Busy");
        err_[0] = '\0';
        EXPECT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, "fake:busy", 0, 1, err_, sizeof err_), SORVANE_ERR);
        EXPECT_STREQ(err_, c.text);
        EXPECT_EQ(outputKind(), SORVANE_OUT_DEFAULT);
        EXPECT_EQ(sorvane_is_playing(engine_), 1);
    }
    {
        servers::MonitorRecorder monitor;
        ASSERT_TRUE(monitor.start(servers::defaultSink(), kRecordRate));
        expectToneFrom(monitor);
    }

    fx::FakeAsioConfig config;
    config.initOk = false;
    config.initError = "Interface in use by another program";
    fx::FakeAsioDriver fake(config);
    fake.registerAs("fake:busy", "Busy");
    sorvane_close(engine_);
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, "fake:busy", 0, 1, err_, sizeof err_), SORVANE_OK);
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    EXPECT_STREQ(err_, "Interface in use by another program");
    EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
    sorvane_play(engine_);
    servers::MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start(servers::defaultSink(), kRecordRate));
    expectToneFrom(monitor);
}

TEST_F(AsioEngine, StalledDriverIsGivenUpForTheDefaultOutput)
{
    g_fakeNow = 50000;
    setTickSourceForTesting(fakeTick);
    fx::FakeAsioDriver fake;
    fake.registerAs("fake:stall", "Stall");
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, "fake:stall", 0, 1, err_, sizeof err_), SORVANE_OK);
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    fake.runRealtime();
    sorvane_play(engine_);
    ASSERT_TRUE(waitFor([&] { return fake.ticks() > 3; }, std::chrono::seconds(1)));
    fake.freeze(true);

    // Silent for 1.5 s, but within the first 2 s: still the driver.
    g_fakeNow = 50000 + 1500;
    sorvane_poll(engine_);
    EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);

    g_fakeNow = 50000 + 3500;
    sorvane_poll(engine_);
    EXPECT_EQ(outputKind(), SORVANE_OUT_DEFAULT);
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
}

TEST_F(AsioEngine, FaultInTheDriverCallbackMovesPlaybackToTheDefaultOutput)
{
    fx::FakeAsioDriver fake;
    fake.registerAs("fake:fault", "Fault");
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, "fake:fault", 0, 1, err_, sizeof err_), SORVANE_OK);
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    fake.runRealtime();
    sorvane_play(engine_);
    ASSERT_TRUE(waitFor([&] { return fake.ticks() > 3; }, std::chrono::seconds(1)));
    fake.protectBuffers();
    expectRecoveryWithinOnePoll();

    // Nothing was left locked by the fault: every call still returns at once.
    struct Calls {
        sorvane_engine* e;
        std::atomic<int> done{0};
    };
    auto calls = std::make_shared<Calls>();
    calls->e = engine_;
    std::thread worker([calls] {
        sorvane_engine* e = calls->e;
        sorvane_set_tempo(e, 80);
        sorvane_set_pitch(e, 2);
        sorvane_set_pitch_cents(e, -10);
        sorvane_set_loop_ms(e, 200, 900);
        sorvane_seek_ms(e, 300);
        sorvane_pause(e);
        sorvane_play(e);
        (void)sorvane_position_ms(e);
        sorvane_poll(e);
        sorvane_stop(e);
        char err[256] = "";
        sorvane_set_output(e, SORVANE_OUT_DEFAULT, "", -1, -1, err, sizeof err);
        sorvane_close(e);
        calls->done = 1;
    });
    const bool returned = waitFor([&] { return calls->done.load() == 1; }, std::chrono::seconds(10));
    if (!returned) {
        worker.detach(); // hung for good: the test fails without waiting on it
        engine_ = nullptr;
    } else {
        worker.join();
    }
    EXPECT_TRUE(returned) << "an interface call hung after the guarded fault";
}

TEST_F(AsioEngine, ToneArrivesAtTheChosenJackPorts)
{
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no private JACK server (run through scripts/with-servers)";
    const std::string server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string id = "jack:" + server;

    sorvane_output_endpoint records[32];
    const int n = sorvane_list_outputs(records, 32);
    bool listed = false;
    for (int i = 0; i < n; ++i)
        listed = listed || (records[i].kind == SORVANE_OUT_ASIO && id == records[i].id);
    ASSERT_TRUE(listed) << id;

    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz file");
        servers::JackCapture capture;
        ASSERT_TRUE(capture.start({"system:playback_3", "system:playback_4"}, 10));
        ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, id.c_str(), 2, 3, err_, sizeof err_), SORVANE_OK);
        ASSERT_EQ(open(tone440(rate)), SORVANE_OK) << err_;
        EXPECT_STREQ(err_, "");
        sorvane_play(engine_);
        // What the driver has taken, the capture has seen (JACK runs in lockstep).
        EXPECT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= 1400; }, std::chrono::seconds(8)));
        EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
        sorvane_close(engine_);
        const std::vector<std::vector<float>> ports = capture.stop();
        ASSERT_EQ(ports.size(), 2u);
        const int jackRate = capture.sampleRate();
        for (const std::vector<float>& port : ports) {
            const size_t onset = an::firstAbove(port, 0.05);
            ASSERT_NE(onset, an::kNone);
            ASSERT_GT(port.size(), onset + size_t(jackRate));
            const size_t from = onset + size_t(jackRate / 10), to = onset + size_t(jackRate);
            EXPECT_GT(an::rms(std::vector<float>(port.begin() + ptrdiff_t(from), port.begin() + ptrdiff_t(to))), 0.2);
            // A cycle the server ran late is a gap in the capture, not in the
            // player's output: the pitch is judged between overruns only.
            const auto [begin, end] = longestCleanStretch(from, to, capture.xrunFrames());
            if (end - begin < size_t(jackRate) * 3 / 10) {
                std::printf("note: %d overruns left no clean stretch to judge the pitch by\n", capture.xruns());
                continue;
            }
            const std::vector<float> steady(port.begin() + ptrdiff_t(begin), port.begin() + ptrdiff_t(end));
            EXPECT_NEAR(centsOff(steady, jackRate), 0.0, 1.0)
                << "overruns " << capture.xruns() << ", judged " << begin << ".." << end;
        }
    }

    // Once opened, the driver is listed by its ports.
    const int m = sorvane_list_outputs(records, 32);
    std::vector<std::string> names;
    for (int i = 0; i < m; ++i)
        if (records[i].kind == SORVANE_OUT_ASIO && id == records[i].id)
            names.push_back(records[i].name);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "ASIO · JACK (" + server + ") · system:playback_1 / system:playback_2");
}

// A JACK server that hangs (SIGSTOP) does not hold the engine: the choice is
// refused within the bound with a text that says so, and the song plays on.
// Woken up, it can be chosen again.
TEST_F(AsioEngine, AHungJackServerIsRefusedAndPlaybackStaysWhereItWas)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
    sorvane_play(engine_);
    jack.freeze();
    EXPECT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, jack.id().c_str(), 0, 1, err_, sizeof err_), SORVANE_ERR);
    EXPECT_EQ(std::string(err_), "JACK 服务器 " + jack.name() + " 没有响应");
    EXPECT_EQ(outputKind(), SORVANE_OUT_DEFAULT);
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
    servers::MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start(servers::defaultSink(), kRecordRate));
    expectToneFrom(monitor);

    // Awake again, the server can be chosen once the late answer was let go of.
    jack.thaw();
    EXPECT_TRUE(waitFor(
        [&] {
            return sorvane_set_output(engine_, SORVANE_OUT_ASIO, jack.id().c_str(), 0, 1, err_, sizeof err_) ==
                   SORVANE_OK;
        },
        std::chrono::seconds(10)))
        << err_;
    EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
}

TEST_F(AsioEngine, StoppingTheJackServerMovesPlaybackToTheDefaultOutput)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, jack.id().c_str(), 0, 1, err_, sizeof err_), SORVANE_OK);
    ASSERT_EQ(open(tone440(44100)), SORVANE_OK) << err_;
    EXPECT_STREQ(err_, "");
    sorvane_play(engine_);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= 300; }, std::chrono::seconds(30)));
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);
    jack.stop();
    expectRecoveryWithinOnePoll();
}

// A JACK server that stops answering while the song plays on it does not hold
// whoever leaves it: switching to the default output, or closing the engine,
// returns within the bound, and the song plays on where it was sent. A build
// that waits for the server is stopped by waking the server, and fails.
TEST_F(AsioEngine, LeavingAHungJackServerReturnsWithinTheBound)
{
    struct Case {
        const char* name;
        bool destroy; // closing the engine, else switching to the default output
    };
    for (const Case c : {Case{"switch to the default output", false}, Case{"close the engine", true}}) {
        SCOPED_TRACE(c.name);
        PrivateJack jack;
        if (!jack.up())
            GTEST_SKIP() << "jackd could not be started";
        ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, jack.id().c_str(), 0, 1, err_, sizeof err_),
                  SORVANE_OK) << err_;
        ASSERT_EQ(open(tone440(48000)), SORVANE_OK) << err_;
        sorvane_play(engine_);
        ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= 300; }, std::chrono::seconds(30)));
        servers::MonitorRecorder monitor;
        ASSERT_TRUE(monitor.start(servers::defaultSink(), kRecordRate));

        jack.freeze();
        std::atomic<bool> done{false};
        std::atomic<int> result{SORVANE_ERR};
        const auto t0 = Clock::now();
        std::thread leave([&] {
            if (c.destroy) {
                sorvane_destroy(engine_);
                engine_ = nullptr;
                result = SORVANE_OK;
            } else {
                result = sorvane_set_output(engine_, SORVANE_OUT_DEFAULT, nullptr, 0, 1, err_, sizeof err_);
            }
            done = true;
        });
        const bool returned = waitFor([&] { return done.load(); }, std::chrono::seconds(10));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
        jack.thaw(); // lets a build that waits for the server go on, so the test ends
        leave.join();
        ASSERT_TRUE(returned) << "still waiting for the hung server after 10 s";
        EXPECT_LT(took.count(), 4000) << "returned after " << took.count() << " ms";
        std::printf("left the hung server in %lld ms\n", static_cast<long long>(took.count()));
        EXPECT_EQ(result.load(), SORVANE_OK) << err_;
        if (c.destroy) {
            engine_ = sorvane_create();
            continue;
        }
        EXPECT_EQ(outputKind(), SORVANE_OUT_DEFAULT);
        EXPECT_EQ(sorvane_is_playing(engine_), 1);
        expectToneFrom(monitor);
        sorvane_close(engine_);
    }
}

} // namespace

// Pitch changes while the song plays on JACK at 256-frame periods: the new
// filters are built off the audio thread and handed over without a lock, so
// no period comes out silent. The engine's own count of dry periods and the
// recorded sound must agree on that (both 0). Periods at a server overrun
// are judged apart: there the capture itself has a gap.
TEST_F(AsioEngine, PitchChangesOnJackLeaveNoSilentPeriod)
{
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no private JACK server (run through scripts/with-servers)";
    const std::string id = std::string("jack:") + std::getenv("JACK_DEFAULT_SERVER");
    fx::Tone t;
    t.freq = 440.0;
    t.seconds = 20.0;
    t.rate = kRecordRate;
    const std::string song = fx::tone("asio_pitch_song.wav", t);
    servers::JackCapture capture;
    ASSERT_TRUE(capture.start({"system:playback_1", "system:playback_2"}, 20));
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, id.c_str(), 0, 1, err_, sizeof err_), SORVANE_OK) << err_;
    ASSERT_EQ(open(song), SORVANE_OK) << err_;
    sorvane_play(engine_);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= 500; }, std::chrono::seconds(5)));
    const int pitches[] = {3, -5, 12, -12, 0, 7};
    int last = 0;
    for (int i = 0; i < 24; ++i) {
        last = pitches[i % 6];
        sorvane_set_pitch(engine_, last);
        sorvane_poll(engine_);
        // About 150 ms of the song between changes, counted in the song's frames.
        const int64_t from = sorvane_position_ms(engine_);
        ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= from + 150; }, std::chrono::seconds(5)));
    }
    const int64_t end = sorvane_position_ms(engine_);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) >= end + 700; }, std::chrono::seconds(5)));
    const uint64_t dry = sorvane_testing::shortfalls(engine_);
    EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
    sorvane_close(engine_);
    const std::vector<std::vector<float>> ports = capture.stop();
    ASSERT_EQ(ports.size(), 2u);
    const std::vector<float>& left = ports[0];
    const size_t onset = an::firstAbove(left, 0.05);
    ASSERT_NE(onset, an::kNone);
    size_t stop = left.size();
    while (stop > onset && std::fabs(left[stop - 1]) < 0.05f)
        --stop;
    ASSERT_GT(stop, onset + size_t(kRecordRate) * 4);
    // A silent period is a run of at least half a period with nothing in it;
    // a tone of 220 to 880 Hz never rests that long.
    std::vector<size_t> xruns = capture.xrunFrames();
    int silentRuns = 0, atOverruns = 0;
    size_t run = 0;
    for (size_t i = onset; i < stop; ++i) {
        run = std::fabs(left[i]) < 1e-4f ? run + 1 : 0;
        if (run != 128)
            continue;
        const bool nearOverrun = std::any_of(xruns.begin(), xruns.end(), [&](size_t x) {
            return i + 8192 >= x && i <= x + 1024;
        });
        (nearOverrun ? atOverruns : silentRuns) += 1;
    }
    std::printf("periods silent at server overruns (not judged): %d of %d overruns\n", atOverruns, capture.xruns());
    EXPECT_EQ(silentRuns, 0);
    EXPECT_EQ(dry, 0u);
    EXPECT_EQ(uint64_t(silentRuns), dry) << "the engine's count and the recorded sound disagree";
    // The last change is heard: the tone at the last pitch in the final stretch.
    const auto [begin, finish] = longestCleanStretch(stop - size_t(kRecordRate) / 2, stop - 2048, xruns);
    if (finish - begin >= size_t(kRecordRate) / 5) {
        const std::vector<float> heard(left.begin() + ptrdiff_t(begin), left.begin() + ptrdiff_t(finish));
        EXPECT_NEAR(an::cents(an::dominantFrequency(heard, kRecordRate), 440.0 * std::pow(2.0, last / 12.0)), 0.0, 10.0);
    }
}

// "High" on JACK at the server's 256-frame periods, where a skipped cycle is a
// dropout. The work of a period (by the thread's own clock) around each kind
// of change is set against the steady play before it: a new pitch is taken
// as the processor plays (a new processor caught up over a few periods did
// two to three times the work), a seek or a loop wrap fills a processor over
// a few periods (filled in one, it did about seven times the work). None
// runs dry, and where steady play leaves the period room, none is late by its
// own work.
TEST_F(AsioEngine, HighQualityChangesOnJackCostAPeriodLittleMoreThanSteadyPlay)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "an instrumented build's period times say nothing of the release's";
#endif
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no private JACK server (run through scripts/with-servers)";
    const std::string id = std::string("jack:") + std::getenv("JACK_DEFAULT_SERVER");
    fx::Tone t;
    t.freq = 440.0;
    t.seconds = 20.0;
    t.rate = kRecordRate;
    const std::string song = fx::tone("asio_high_song.wav", t);
    int wraps = 0;
    sorvane_set_event_callback(engine_, [](void* user, int event, const char*) {
        *static_cast<int*>(user) += event == SORVANE_EVENT_LOOP_WRAPPED;
    }, &wraps);
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_ASIO, id.c_str(), 0, 1, err_, sizeof err_), SORVANE_OK) << err_;
    sorvane_set_stretch_quality(engine_, SORVANE_STRETCH_HIGH);
    sorvane_set_tempo(engine_, 75);
    ASSERT_EQ(open(song), SORVANE_OK) << err_;
    sorvane_play(engine_);
    auto songAdvances = [&](int64_t ms) {
        const int64_t from = sorvane_position_ms(engine_);
        return waitFor([&] {
            sorvane_poll(engine_);
            return sorvane_position_ms(engine_) >= from + ms;
        }, std::chrono::seconds(5));
    };
    ASSERT_TRUE(songAdvances(500));
    struct Phase {
        const char* name;
        std::function<bool()> run;
        double most; // of the steady play's worst
        sorvane_testing::RenderTiming timing{};
    } phases[] = {{"steady play", [&] { return songAdvances(1500); }, 0},
                  {"pitch changes", [&] {
                       const int pitches[] = {3, -5, 12, -12, 0, 7};
                       for (int i = 0; i < 12; ++i) {
                           sorvane_set_pitch(engine_, pitches[i % 6]);
                           sorvane_set_pitch_cents(engine_, 10 * (i % 5) - 20);
                           if (!songAdvances(150))
                               return false;
                       }
                       return true;
                   }, 2.5},
                  {"seeks", [&] {
                       for (int i = 0; i < 4; ++i) {
                           sorvane_seek_ms(engine_, 2000 + 3000 * i);
                           if (!songAdvances(200))
                               return false;
                       }
                       return true;
                   }, 5.0},
                  {"loop wraps", [&] {
                       const int64_t at = sorvane_position_ms(engine_);
                       sorvane_set_loop_ms(engine_, at, at + 400);
                       return waitFor([&] {
                           sorvane_poll(engine_);
                           return wraps >= 4;
                       }, std::chrono::seconds(5));
                   }, 5.0}};
    for (Phase& p : phases) {
        sorvane_testing::setRenderTiming(engine_, true);
        ASSERT_TRUE(p.run()) << p.name;
        p.timing = sorvane_testing::renderTiming(engine_);
    }
    const uint64_t dry = sorvane_testing::shortfalls(engine_);
    EXPECT_EQ(outputKind(), SORVANE_OUT_ASIO);
    sorvane_close(engine_);

    const double steady = double(std::max<uint64_t>(phases[0].timing.worstWorkNs, 1));
    // Whether the costliest period fits is the machine's as much as ours: on a
    // shared two-core machine steady play's worst period alone has taken 40 %
    // of it. It is asserted where steady play takes at most a quarter (twice
    // what it takes on a desktop), and reported otherwise; the ratios hold
    // anywhere.
    constexpr double kPeriodNs = 256.0 * 1e9 / 48000.0; // the private server's periods
    const bool roomy = steady <= kPeriodNs / 4;
    if (!roomy)
        std::printf("[ high     ] steady play's worst period takes %.0f %% of the period: lateness is only reported\n",
                    100.0 * steady / kPeriodNs);
    for (const Phase& p : phases) {
        std::printf("[ high     ] %-13s worst work of a period %.3f ms (%.2fx steady), %llu periods, late by their "
                    "own work %llu, preempted %llu, not run %llu\n",
                    p.name, double(p.timing.worstWorkNs) / 1e6, double(p.timing.worstWorkNs) / steady,
                    (unsigned long long)p.timing.periods, (unsigned long long)p.timing.lateWork,
                    (unsigned long long)p.timing.latePreempted, (unsigned long long)p.timing.lateStolen);
        if (roomy) {
            EXPECT_EQ(p.timing.lateWork, 0u) << p.name;
        }
        if (p.most > 0) {
            EXPECT_LE(double(p.timing.worstWorkNs), p.most * steady) << p.name;
        }
    }
    EXPECT_EQ(dry, 0u);
}
