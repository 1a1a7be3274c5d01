// Output choice, sink hot-plug and recovery on the private PulseAudio server:
// what comes out of which null sink, recorded from the sinks' monitors.
#include "analysis.h"
#include "engine_fixtures.h"
#include "output_guard.h"
#include "output_servers.h"
#include "sorvane_core.h"
#include "sound_servers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Rate of the null sinks made by addSink and of every monitor recording, so all frame positions an
// Ear reports are at 48 kHz, whatever rate the song itself has.
constexpr int kRecordRate = 48000;
// SetUp and TearDown make this sink the server's default; the fixture never creates these two
// sinks, and the listing test expects both to be there from the start.
constexpr const char* kDefaultSink = "test_sink_1";
constexpr const char* kOtherSink = "test_sink_2";

// A rising chirp: the pitch heard tells where in the song the sound comes from.
constexpr double kChirpStartHz = 300.0;
// The chirp's pitch at song time t is 300 + 50 t Hz, rising from 300 Hz to 1300 Hz over the 20 s,
// so one measured frequency maps back to one place in the song.
constexpr double kChirpHzPerSecond = 50.0;
// kSoakLoopMs, derived from this, comes to 19000 ms: one second short of the song's end.
constexpr double kChirpSeconds = 20.0;
// The soak plays this loop of the chirp, so it never reaches the end of the song.
constexpr int64_t kSoakLoopMs = int64_t(kChirpSeconds * 1000) - 1000;

// Writes the chirp as a WAV at 44.1 kHz with the same sample on every channel; the phase is the
// integral of the rising pitch, 300 t + 25 t², so the pitch sweeps smoothly with no jumps.
std::string chirp()
{
    constexpr int rate = 44100;
    return engfx::wav("outputs_chirp.wav", rate, uint64_t(kChirpSeconds * rate), [](uint64_t i, int) {
        const double t = double(i) / rate;
        return float(0.4 * std::sin(2.0 * M_PI * (kChirpStartHz * t + 0.5 * kChirpHzPerSecond * t * t)));
    });
}

// Inverse of the pitch ramp: for example 800 Hz gives (800 - 300) / 50 = 10 s into the song.
double chirpSecondsAt(double hz) { return (hz - kChirpStartHz) / kChirpHzPerSecond; }

// Turns a hang into a failure: ends the process when not dismissed in time.
class Watchdog {
public:
    // The thread starts in the initializer and waits on cv_ for done_; if the limit passes first
    // it prints and calls _Exit(3), which ends the process without running destructors or test
    // teardown. thread_ is declared last so the mutex, condition variable and flag exist before
    // the thread touches them.
    Watchdog(std::chrono::seconds limit, const char* what)
        : thread_([this, limit, what] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s did not return within %d s\n", what, int(limit.count()));
                  std::_Exit(3);
              }
          })
    {
    }
    // done_ is set under the lock so the waiting predicate cannot miss it, then the thread is
    // joined; a Watchdog therefore guards everything done while it is in scope.
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Wall time of one call in milliseconds, on the steady clock so changes to the system clock do not
// affect it.
double msTaken(const std::function<void()>& call)
{
    const auto t0 = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One sink's monitor, mixed down to mono.
class Ear {
public:
    // The recorder keeps running after start; heard() takes a fresh snapshot and mixes its two
    // channels to mono on every call, so indexes count frames from the start of the recording and
    // grow as time passes.
    bool start(const std::string& sink) { return recorder_.start(sink, kRecordRate); }
    std::vector<float> heard() const { return an::mixdown(recorder_.snapshot(), 2); }
    // Builds a full mixdown just to count it; callers use the count as a "from now on" mark.
    size_t size() const { return heard().size(); }
    // First frame from `from` on where sound starts, or kNone.
    size_t onsetFrom(size_t from, double threshold = 0.02) const
    {
        const std::vector<float> h = heard();
        if (h.size() <= from)
            return an::kNone;
        // Searches only the part from `from` on, then adds `from` back so the onset is an index
        // into the whole recording.
        const size_t at = an::firstAbove(std::vector<float>(h.begin() + long(from), h.end()), threshold);
        return at == an::kNone ? an::kNone : from + at;
    }
    double rmsFrom(size_t from) const
    {
        const std::vector<float> h = heard();
        // Level of everything recorded from `from` up to now; 0.0 when nothing has been recorded
        // past that point.
        return h.size() > from ? an::rms(h.data() + from, h.size() - from) : 0.0;
    }

private:
    servers::MonitorRecorder recorder_;
};

class OutputsLive : public ::testing::Test {
protected:
    // Without the private server the test is skipped. The default sink and the process-wide dead
    // flag are reset before the engine is made, so it starts on test_sink_1 and does not see a
    // flag left behind by an earlier test as a new failure.
    void SetUp() override
    {
        if (!servers::pulseAvailable())
            GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";
        ASSERT_TRUE(servers::setDefaultSink(kDefaultSink));
        sorvane_pulse_clear_output_dead();
        engine_ = sorvane_create();
    }
    // The engine is destroyed before the fixture's modules are unloaded; the default sink is
    // restored only while the shared server still answers.
    void TearDown() override
    {
        sorvane_destroy(engine_);
        for (const auto& [name, module] : modules_)
            servers::removeModule(module);
        if (servers::pulseAvailable())
            servers::setDefaultSink(kDefaultSink);
        sorvane_pulse_clear_output_dead(); // the flag is process-wide
    }

    // Keeps the module index by name so remove() and TearDown can unload the sink; the description
    // defaults to the name. An ASSERT here returns from this helper only, not from the test.
    void addSink(const std::string& name, const std::string& description = "")
    {
        const int module = servers::addNullSink(name, description.empty() ? name : description, kRecordRate);
        ASSERT_GE(module, 0) << name;
        modules_[name] = module;
    }
    // A null source stands for a capture device coming and going.
    void addSource(const std::string& name)
    {
        const int module = servers::addNullSource(name);
        ASSERT_GE(module, 0) << name;
        modules_[name] = module;
    }
    // Only names added through this fixture can be removed; the entry is erased so TearDown does
    // not unload the module a second time.
    void remove(const std::string& name)
    {
        ASSERT_TRUE(modules_.count(name)) << name;
        ASSERT_TRUE(servers::removeModule(modules_[name])) << name;
        modules_.erase(name);
    }

    // err_ is cleared first so any text in it afterwards comes from this call; both channel
    // arguments are -1, the value the listing reports for sinks.
    int setOutput(int kind, const char* id)
    {
        err_[0] = '\0';
        return sorvane_set_output(engine_, kind, id, -1, -1, err_, sizeof err_);
    }
    void expectOutput(int kind, const std::string& id)
    {
        int k = -1;
        // Starts as "?" so a call that writes nothing fails the comparison instead of matching by
        // chance.
        char buf[256] = "?";
        sorvane_get_output(engine_, &k, buf, sizeof buf, nullptr, nullptr);
        EXPECT_EQ(k, kind);
        EXPECT_EQ(std::string(buf), id);
    }
    void openChirp()
    {
        // The open must succeed and also leave the error text empty.
        err_[0] = '\0';
        ASSERT_EQ(sorvane_open_path(engine_, chirp().c_str(), err_, sizeof err_), SORVANE_OK) << err_;
        EXPECT_STREQ(err_, "");
    }
    // Polls like the application's timer until pred holds or timeoutMs passed.
    bool waitFor(const std::function<bool()>& pred, int timeoutMs, bool poll = true)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (pred())
                return true;
            if (poll)
                sorvane_poll(engine_);
            std::this_thread::sleep_for(std::chrono::milliseconds(poll ? 10 : 2));
        }
        return pred();
    }
    // Waits until the ear hears sound from `from` on; returns its onset.
    size_t waitForSound(const Ear& ear, size_t from = 0, bool poll = true)
    {
        size_t onset = an::kNone;
        // Gives up after 4 s and then returns kNone, which callers assert against.
        waitFor([&] { return (onset = ear.onsetFrom(from)) != an::kNone; }, 4000, poll);
        return onset;
    }
    // Records on for ms while polling, then the level of what came meanwhile.
    double levelOver(const Ear& ear, int ms, bool poll = true)
    {
        // Marks the current length, lets ms pass while polling if asked, then measures only what
        // arrived in that time.
        const size_t from = ear.size();
        waitFor([] { return false; }, ms, poll);
        return ear.rmsFrom(from);
    }
    // Reads the process-wide flag raised when the output stream is found dead; a poll that
    // recovers clears it again.
    bool deadSeen() { return sorvane_pulse_output_is_dead() == 1; }

    sorvane_engine* engine_ = nullptr;
    char err_[256] = {};
    std::map<std::string, int> modules_;
};

TEST_F(OutputsLive, ListNamesTheDefaultThenEverySink)
{
    // The non-ASCII description checks that sink names reach the listing unchanged.
    addSink("outputs_listed", "试听 输出 Ω");

    sorvane_output_endpoint one[2];
    // Both records are filled with 0x5A bytes, so a write past the cap of one would show up as a
    // changed kind in the second record.
    std::memset(one, 0x5A, sizeof one);
    ASSERT_EQ(sorvane_list_outputs(one, 1), 1);
    EXPECT_EQ(one[0].kind, SORVANE_OUT_DEFAULT);
    EXPECT_STREQ(one[0].id, "");
    EXPECT_STREQ(one[0].name, "系统默认");
    EXPECT_EQ(one[0].channel_l, -1);
    EXPECT_EQ(one[0].channel_r, -1);
    EXPECT_EQ(one[1].kind, 0x5A5A5A5A) << "wrote past the cap";
    // A null array or a cap of zero writes nothing and returns 0.
    EXPECT_EQ(sorvane_list_outputs(nullptr, 8), 0);
    EXPECT_EQ(sorvane_list_outputs(one, 0), 0);

    // Lists up to 64 outputs, skips entry 0 (the default), and gathers sink entries by id. Every
    // entry of another kind must not be followed directly by a sink.
    auto sinks = [] {
        std::vector<sorvane_output_endpoint> all(64);
        const int n = sorvane_list_outputs(all.data(), int(all.size()));
        std::map<std::string, std::string> byId;
        bool sinksFirst = true;
        for (int i = 1; i < n; ++i) {
            if (all[size_t(i)].kind != SORVANE_OUT_WASAPI) {
                sinksFirst = sinksFirst && (i + 1 >= n || all[size_t(i) + 1].kind != SORVANE_OUT_WASAPI);
                continue;
            }
            EXPECT_EQ(all[size_t(i)].channel_l, -1);
            EXPECT_EQ(all[size_t(i)].channel_r, -1);
            byId[all[size_t(i)].id] = all[size_t(i)].name;
        }
        EXPECT_TRUE(sinksFirst) << "sinks come right after the default, before the professional outputs";
        return byId;
    };
    // Exactly these three sinks: the two shared ones with the names the server gives them, and the
    // added one under its description.
    const std::map<std::string, std::string> expected = {
        {"test_sink_1", "Test_Sink_1"}, {"test_sink_2", "Test_Sink_2"}, {"outputs_listed", "试听 输出 Ω"}};
    EXPECT_EQ(sinks(), expected);

    // A short array takes the first records only.
    sorvane_output_endpoint three[3];
    // A cap of three stops after the default and two sinks, since sinks come first.
    ASSERT_EQ(sorvane_list_outputs(three, 3), 3);
    EXPECT_EQ(three[1].kind, SORVANE_OUT_WASAPI);
    EXPECT_EQ(three[2].kind, SORVANE_OUT_WASAPI);

    // Each listing asks the server again, so the removed sink drops out.
    remove("outputs_listed");
    EXPECT_EQ(sinks().count("outputs_listed"), 0u);
}

TEST_F(OutputsLive, ChoiceMadeWithoutAFileIsUsedByTheNextOpen)
{
    addSink("outputs_chosen");
    Ear chosen, fallback;
    ASSERT_TRUE(chosen.start("outputs_chosen"));
    ASSERT_TRUE(fallback.start(kDefaultSink));

    // Preset text shows that a successful call leaves the error buffer untouched.
    std::strcpy(err_, "untouched");
    ASSERT_EQ(sorvane_set_output(engine_, SORVANE_OUT_WASAPI, "outputs_chosen", -1, -1, err_, sizeof err_),
              SORVANE_OK);
    EXPECT_STREQ(err_, "untouched");
    expectOutput(SORVANE_OUT_WASAPI, "outputs_chosen");
    EXPECT_EQ(sorvane_is_playing(engine_), 0);
    // Choosing an output without a file must not send any sound to it.
    EXPECT_LT(levelOver(chosen, 200), 0.001);

    openChirp();
    EXPECT_EQ(sorvane_is_playing(engine_), 0);
    EXPECT_LT(levelOver(chosen, 200), 0.001) << "opening must not start playback";
    sorvane_play(engine_);
    ASSERT_NE(waitForSound(chosen), an::kNone) << "nothing on the chosen sink";
    // From the moment the chosen sink starts playing, the fallback sink must stay silent.
    const size_t quietFrom = fallback.size();
    EXPECT_GT(levelOver(chosen, 500), 0.1);
    EXPECT_LT(fallback.rmsFrom(quietFrom), 0.001) << "the default sink plays too";
    expectOutput(SORVANE_OUT_WASAPI, "outputs_chosen");
}

TEST_F(OutputsLive, ChoosingAnotherSinkWhilePlayingMovesTheSound)
{
    Ear first, second;
    ASSERT_TRUE(first.start(kDefaultSink));
    ASSERT_TRUE(second.start(kOtherSink));
    openChirp();
    sorvane_play(engine_);
    ASSERT_NE(waitForSound(first), an::kNone);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 1000; }, 3000));

    // The position is read on both sides of the switch: moving to another sink must keep the song
    // within 250 ms of where it was.
    const int64_t before = sorvane_position_ms(engine_);
    const size_t from = second.size();
    ASSERT_EQ(setOutput(SORVANE_OUT_WASAPI, kOtherSink), SORVANE_OK) << err_;
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
    const int64_t after = sorvane_position_ms(engine_);
    EXPECT_NEAR(double(after), double(before), 250.0) << "the switch jumps in the song";
    ASSERT_NE(waitForSound(second, from), an::kNone) << "nothing on the newly chosen sink";
    // kRecordRate / 10 is 4800 frames, 100 ms at the recording rate.
    const size_t quietFrom = first.size() + kRecordRate / 10; // what was queued there has played out
    EXPECT_GT(levelOver(second, 400), 0.1);
    EXPECT_LT(first.rmsFrom(quietFrom), 0.001);

    // Back to the system default.
    ASSERT_EQ(setOutput(SORVANE_OUT_DEFAULT, nullptr), SORVANE_OK) << err_;
    expectOutput(SORVANE_OUT_DEFAULT, "");
    ASSERT_NE(waitForSound(first, first.size()), an::kNone);
}

TEST_F(OutputsLive, RemovingTheChosenSinkContinuesOnTheDefaultFromTheSamePlace)
{
    addSink("outputs_unplugged");
    ASSERT_EQ(setOutput(SORVANE_OUT_WASAPI, "outputs_unplugged"), SORVANE_OK);
    Ear chosen, fallback;
    ASSERT_TRUE(chosen.start("outputs_unplugged"));
    ASSERT_TRUE(fallback.start(kDefaultSink));
    openChirp();
    sorvane_play(engine_);
    ASSERT_NE(waitForSound(chosen), an::kNone);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 2000; }, 4000));

    const int64_t removedAt = sorvane_position_ms(engine_);
    remove("outputs_unplugged");
    // No polling while waiting, so the dead flag is seen before any recovery has run.
    ASSERT_TRUE(waitFor([&] { return deadSeen(); }, 2000, false)) << "the removal was not noticed";
    const size_t from = fallback.size();

    // This single poll does the whole recovery: the output goes back to the default, playback goes
    // on, and the flag is cleared.
    sorvane_poll(engine_);
    expectOutput(SORVANE_OUT_DEFAULT, "");
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
    EXPECT_FALSE(deadSeen());

    // No further poll: the sound comes from what that one poll set up.
    const size_t onset = waitForSound(fallback, from, false);
    // The onset was found without any further poll, so the sound on the default sink comes from
    // the stream that one poll set up.
    ASSERT_NE(onset, an::kNone) << "nothing on the default sink";
    // Skips 2400 frames (50 ms) after the onset, then measures 9600 frames (200 ms), so the
    // window's middle lies 150 ms after the onset.
    const size_t lead = kRecordRate / 20;
    ASSERT_TRUE(waitFor([&] { return fallback.size() > onset + lead + kRecordRate / 5; }, 2000, false));
    const std::vector<float> h = fallback.heard();
    const std::vector<float> window(h.begin() + long(onset + lead), h.begin() + long(onset + lead + kRecordRate / 5));
    // The window's middle lies 0.15 s after the onset.
    const double resumedAt = chirpSecondsAt(an::dominantFrequency(window, kRecordRate)) - 0.15;
    // Example: removed at 2.4 s and resumed there, the window's middle is song time 2.55 s, which
    // is 427.5 Hz; that maps back to 2.55 s, and minus 0.15 s gives 2.4 s.
    EXPECT_NEAR(resumedAt, double(removedAt) / 1000.0, 0.3) << "resumed elsewhere in the song";
}

TEST_F(OutputsLive, OtherDevicesComingAndGoingLeaveTheOutputAlone)
{
    struct Choice {
        int kind;
        const char* id;
        const char* sink;
    };
    // The default output first: PipeWire's session manager, re-deciding the default
    // as devices come and go, can briefly bring back a default set a moment before
    // (seen once in ten runs), which a stream on the default rightly follows.
    const Choice choices[] = {{SORVANE_OUT_DEFAULT, "", kDefaultSink},
                              {SORVANE_OUT_WASAPI, "outputs_mine", "outputs_mine"}};
    struct Event {
        const char* what;
        std::function<void()> run;
        bool withDefaultOutput; // a default change concerns the default output: not unrelated
    };
    // Each addition is undone by a later event, so both choices see the same set of devices. The
    // default-sink change runs last and only with the sink chosen by id, because an output on the
    // default is meant to follow it.
    const std::vector<Event> events = {
        {"another sink appears", [&] { addSink("outputs_other"); }, true},
        {"another sink goes", [&] { remove("outputs_other"); }, true},
        {"a capture device appears", [&] { addSource("outputs_mic"); }, true},
        {"the capture device goes", [&] { remove("outputs_mic"); }, true},
        {"the server's default sink changes", [&] { ASSERT_TRUE(servers::setDefaultSink(kOtherSink)); }, false},
    };

    addSink("outputs_mine");
    openChirp();
    for (const Choice& c : choices) {
        SCOPED_TRACE(c.sink);
        // Each choice starts from the same default sink, with new Ears so nothing from the
        // previous choice is counted.
        ASSERT_TRUE(servers::setDefaultSink(kDefaultSink));
        ASSERT_EQ(setOutput(c.kind, c.id), SORVANE_OK);
        Ear ear, elsewhere;
        ASSERT_TRUE(ear.start(c.sink));
        // Listens on the sink that this choice must not use.
        ASSERT_TRUE(elsewhere.start(c.kind == SORVANE_OUT_DEFAULT ? "outputs_mine" : kDefaultSink));
        sorvane_play(engine_);
        ASSERT_NE(waitForSound(ear), an::kNone);

        for (const Event& e : events) {
            if (c.kind == SORVANE_OUT_DEFAULT && !e.withDefaultOutput)
                continue;
            SCOPED_TRACE(e.what);
            e.run();
            // Long enough for the watch to hear of it; the flag must never rise.
            const auto end = Clock::now() + std::chrono::milliseconds(250);
            while (Clock::now() < end) {
                // The flag is checked before every poll, so even a brief rise that a poll would
                // clear is caught.
                ASSERT_FALSE(deadSeen());
                sorvane_poll(engine_);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        expectOutput(c.kind, c.id);
        EXPECT_EQ(sorvane_is_playing(engine_), 1);
        EXPECT_GT(levelOver(ear, 300), 0.1) << "the sound left the output";
        // Measured from the start of this Ear's recording: the other sink must never have played,
        // not even during the events.
        EXPECT_LT(elsewhere.rmsFrom(0), 0.001);
        // Paused so the next choice starts from its own play call.
        sorvane_pause(engine_);
    }
}

TEST_F(OutputsLive, ANewDefaultSinkTakesTheDefaultOutputAlong)
{
    Ear first, second;
    ASSERT_TRUE(first.start(kDefaultSink));
    ASSERT_TRUE(second.start(kOtherSink));
    openChirp();
    sorvane_play(engine_);
    ASSERT_NE(waitForSound(first), an::kNone);

    // The stream on the default output should move to the new default on its own; only the server
    // is changed here.
    ASSERT_TRUE(servers::setDefaultSink(kOtherSink));
    ASSERT_NE(waitForSound(second), an::kNone) << "the sound stayed on the old default";
    // Again allows 100 ms for what was already queued on the old sink to play out.
    const size_t quietFrom = first.size() + kRecordRate / 10;
    EXPECT_GT(levelOver(second, 400), 0.1);
    EXPECT_LT(first.rmsFrom(quietFrom), 0.001);
    expectOutput(SORVANE_OUT_DEFAULT, "");
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
}

TEST_F(OutputsLive, ChosenSinkThatIsGoneFallsBackToTheDefaultWithoutAnError)
{
    Ear fallback;
    ASSERT_TRUE(fallback.start(kDefaultSink));
    // Choosing a sink that does not exist still returns OK.
    ASSERT_EQ(setOutput(SORVANE_OUT_WASAPI, "outputs_never_there"), SORVANE_OK);
    openChirp(); // no error text
    sorvane_play(engine_);
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
    ASSERT_NE(waitForSound(fallback), an::kNone);
    // The choice is kept for when that sink comes (back).
    expectOutput(SORVANE_OUT_WASAPI, "outputs_never_there");
}

TEST_F(OutputsLive, SoakRecoversFromTwoHundredUnplugs)
{
    openChirp();
    // The loop keeps the song playing for all 200 cycles without ever reaching its end.
    sorvane_set_loop_ms(engine_, 0, kSoakLoopMs);
    sorvane_play(engine_);
    ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 100; }, 3000));
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        const std::string sink = "outputs_soak_" + std::to_string(i);
        addSink(sink);
        ASSERT_EQ(setOutput(SORVANE_OUT_WASAPI, sink.c_str()), SORVANE_OK) << err_;
        ASSERT_EQ(sorvane_is_playing(engine_), 1);
        remove(sink);
        // As in the single-unplug test: wait for the flag without polling, then one poll must
        // recover onto the default.
        ASSERT_TRUE(waitFor([&] { return deadSeen(); }, 2000, false));
        sorvane_poll(engine_);
        ASSERT_FALSE(deadSeen());
        ASSERT_EQ(sorvane_is_playing(engine_), 1);
        int kind = -1;
        sorvane_get_output(engine_, &kind, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(kind, SORVANE_OUT_DEFAULT);
    }
    // One stream left, playing on the default sink and moving on.
    EXPECT_EQ(outsrv::sinkInputCount(), 1);
    Ear ear;
    ASSERT_TRUE(ear.start(kDefaultSink));
    ASSERT_NE(waitForSound(ear), an::kNone);
    // The song plays in a loop: the position may wrap at its end in these 500 ms.
    const int64_t p0 = sorvane_position_ms(engine_);
    EXPECT_GT(levelOver(ear, 500), 0.1);
    const int64_t p1 = sorvane_position_ms(engine_);
    // Adding the loop length before % keeps the difference positive across a wrap: from 18800 ms
    // to 300 ms gives (300 - 18800 + 19000) % 19000 = 500.
    EXPECT_GT((p1 - p0 + kSoakLoopMs) % kSoakLoopMs, 300) << "from " << p0 << " to " << p1 << " ms";
    // engine_ is set to null after destroying so TearDown does not destroy it again; after that,
    // the server should drop the last stream within 2 s.
    sorvane_destroy(engine_);
    engine_ = nullptr;
    EXPECT_TRUE(waitFor([] { return outsrv::sinkInputCount() == 0; }, 2000, false)) << "a stream outlived the engine";
}

// A PulseAudio server of the test's own, which it kills; PULSE_SERVER points
// at it for this test only (the watch is per process: the engine made in
// SetUp is replaced by one made after the switch).
class OutputsServerGone : public OutputsLive {
protected:
    void SetUp() override
    {
        OutputsLive::SetUp();
        // Stops here if the base SetUp skipped the test or failed.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The engine from the base SetUp talks to the shared server; it is destroyed before
        // PULSE_SERVER is changed, and a new one is made afterwards so it connects to the private
        // server.
        sorvane_destroy(engine_);
        engine_ = nullptr;
        ASSERT_TRUE(server_.up()) << "private pulseaudio did not start";
        const char* old = std::getenv("PULSE_SERVER");
        oldServer_ = old ? old : "";
        setenv("PULSE_SERVER", server_.server().c_str(), 1);
        engine_ = sorvane_create();
        openChirp();
        sorvane_play(engine_);
        // Playback must be under way before the test kills the server.
        ASSERT_TRUE(waitFor([&] { return sorvane_position_ms(engine_) > 300; }, 3000));
    }
    void TearDown() override
    {
        // The engine goes before PULSE_SERVER is restored; the variable is only reset when it had
        // a value before.
        sorvane_destroy(engine_);
        engine_ = nullptr;
        if (!oldServer_.empty())
            setenv("PULSE_SERVER", oldServer_.c_str(), 1);
        OutputsLive::TearDown();
    }
    outsrv::PrivatePulse server_;
    std::string oldServer_;
};

TEST_F(OutputsServerGone, EveryCallReturnsPromptlyWhenTheServerIsKilled)
{
    // Declared first, so the watchdog stays alive until every call below has returned, and it ends
    // the run if one of them hangs.
    Watchdog watchdog(std::chrono::seconds(20), "a call on a killed server");
    server_.kill();
    char buf[256];
    std::vector<sorvane_output_endpoint> list(16);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"is_playing", [&] { sorvane_is_playing(engine_); }},
        {"position_ms", [&] { sorvane_position_ms(engine_); }},
        {"pause", [&] { sorvane_pause(engine_); }},
        {"play", [&] { sorvane_play(engine_); }},
        {"seek_ms", [&] { sorvane_seek_ms(engine_, 1000); }},
        {"set_tempo", [&] { sorvane_set_tempo(engine_, 80); }},
        {"poll", [&] { sorvane_poll(engine_); }},
        {"poll again", [&] { sorvane_poll(engine_); }},
        {"stop", [&] { sorvane_stop(engine_); }},
        {"list_outputs", [&] {
             // The default entry is still listed, but no sink of the dead server may be.
             const int n = sorvane_list_outputs(list.data(), int(list.size()));
             ASSERT_GE(n, 1);
             for (int i = 1; i < n; ++i)
                 EXPECT_NE(list[size_t(i)].kind, SORVANE_OUT_WASAPI) << "a sink of a dead server";
         }},
        {"get_output", [&] { sorvane_get_output(engine_, nullptr, buf, sizeof buf, nullptr, nullptr); }},
        {"set_output", [&] { setOutput(SORVANE_OUT_WASAPI, "private_sink"); }},
        {"open", [&] {
             // Opening needs an output, so it fails with SORVANE_ERR and this fixed message.
             EXPECT_EQ(sorvane_open_path(engine_, chirp().c_str(), buf, sizeof buf), SORVANE_ERR);
             EXPECT_STREQ(buf, "无法打开音频输出设备");
         }},
        {"close", [&] { sorvane_close(engine_); }},
        {"destroy", [&] { sorvane_destroy(engine_); engine_ = nullptr; }},
    };
    // Each call must come back in under a second, in the order listed, ending with destroy.
    for (const auto& [what, call] : calls)
        EXPECT_LT(msTaken(call), 1000.0) << what;
}

TEST_F(OutputsServerGone, FailedRecoveryStopsPlaybackAndIsNotRetried)
{
    // Recovery is guarded separately, with a 30 s limit.
    Watchdog watchdog(std::chrono::seconds(30), "recovery on a killed server");
    server_.kill();
    ASSERT_TRUE(waitFor([&] { return deadSeen(); }, 2000, false)) << "the server's end was not noticed";
    // The one poll that finds the output dead must return quickly, stop playback and keep the file
    // loaded.
    EXPECT_LT(msTaken([&] { sorvane_poll(engine_); }), 1000.0);
    EXPECT_EQ(sorvane_is_playing(engine_), 0);
    EXPECT_EQ(sorvane_has_file(engine_), 1);

    // The server is back, yet the poll does not try again on its own.
    ASSERT_TRUE(server_.start());
    // 300 ms of ordinary polling with the server back must not create a stream.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(sorvane_is_playing(engine_), 0);
    EXPECT_EQ(outsrv::sinkInputCount(), 0);

    // Opening a song is what brings the output back.
    openChirp();
    // After the new open, playing creates exactly one stream on the restarted server.
    sorvane_play(engine_);
    EXPECT_EQ(sorvane_is_playing(engine_), 1);
    EXPECT_EQ(outsrv::sinkInputCount(), 1);
}

} // namespace
