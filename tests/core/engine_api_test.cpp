// The C interface: null handles, clamping, error texts, descriptor ownership,
// loop bounds and the event queue, on offline engines.
#include "engine.h"
#include "engine_fixtures.h"
#include "engine_testing.h"
#include "fixtures.h"
#include "poll_until.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Built once per test run by the function-local static and shared by every test below; a 5 second
// tone is why the tests expect a duration of 5000 ms and clamp times to 5000.
const std::string& tone5s()
{
    static const std::string p = engfx::sineWav("api_tone5.wav", 440.0, 5.0);
    return p;
}

// Writes the bytes unchanged (binary mode) to the fixture path for the name and returns that path,
// so tests can hand the engine files that are not audio, with names that hold non-ASCII
// characters.
std::string writeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = fx::pathFor(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// fcntl with F_GETFD fails with EBADF only when the descriptor is not open, so any other result,
// success or another errno, counts as open.
bool fdIsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

} // namespace

// Every entry point must accept a null engine without crashing and answer with a neutral value.
TEST(EngineApi, NullEngineGivesNeutralValues)
{
    sorvane_engine* n = nullptr;
    char err[64] = "untouched";
    EXPECT_EQ(sorvane_open_path(n, "/x.wav", err, sizeof err), SORVANE_ERR);
    EXPECT_EQ(sorvane_open_path_w(n, L"/x.wav", err, sizeof err), SORVANE_ERR);
    EXPECT_EQ(sorvane_open_fd(n, -1, 1, err, sizeof err), SORVANE_ERR);
    EXPECT_EQ(sorvane_set_output(n, SORVANE_OUT_DEFAULT, "", -1, -1, err, sizeof err), SORVANE_ERR);
    // None of the open calls wrote into the buffer: a null engine returns the error code with no
    // text.
    EXPECT_STREQ(err, "untouched");
    // These calls take only the engine, so one loop covers them; destroy is among them and must
    // also ignore null.
    for (auto fn : {sorvane_play, sorvane_pause, sorvane_pause_at_start, sorvane_stop, sorvane_clear_loop, sorvane_close,
                    sorvane_poll, sorvane_destroy})
        fn(n);
    sorvane_seek_ms(n, 10);
    sorvane_set_volume(n, 10);
    sorvane_set_fade_in(n, 1);
    sorvane_set_fade_out(n, 1);
    sorvane_set_pitch(n, 1);
    sorvane_set_pitch_cents(n, 1);
    sorvane_set_tempo(n, 50);
    sorvane_set_stretch_quality(n, SORVANE_STRETCH_HIGH);
    sorvane_set_loop_ms(n, 0, 100);
    sorvane_set_loop_preroll_ms(n, 100);
    sorvane_set_loop_gap_ms(n, 100);
    sorvane_set_event_callback(n, nullptr, nullptr);

    for (auto q : {sorvane_is_playing, sorvane_is_fading_out, sorvane_fade_in_enabled, sorvane_fade_out_enabled,
                   sorvane_has_file, sorvane_has_loop, sorvane_pitch, sorvane_pitch_cents})
        EXPECT_EQ(q(n), 0);
    for (auto q : {sorvane_duration_ms, sorvane_position_ms, sorvane_loop_start_ms, sorvane_loop_end_ms,
                   sorvane_loop_restart_ms, sorvane_loop_preroll_ms, sorvane_loop_gap_ms})
        EXPECT_EQ(q(n), 0);
    // Unlike the other getters, tempo reads 100 and stretch quality reads standard on a null
    // engine, not 0.
    EXPECT_EQ(sorvane_tempo(n), 100);
    EXPECT_EQ(sorvane_stretch_quality(n), SORVANE_STRETCH_STANDARD);
    EXPECT_STREQ(sorvane_current_path(n), "");

    // The out values are preset to junk so the checks below prove each one is overwritten, not
    // left as it was.
    int kind = 7, l = 7, r = 7;
    char id[8] = "zzz";
    sorvane_get_output(n, &kind, id, sizeof id, &l, &r);
    EXPECT_EQ(kind, 0);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(l, -1);
    EXPECT_EQ(r, -1);
    // All out pointers null with size 0 must be accepted as well.
    sorvane_get_output(n, nullptr, nullptr, 0, nullptr, nullptr);
}

// The clamping ranges are read off the table: pitch 20 becomes 12 and -13 becomes -12, cents stay
// within -50..50, and tempo 10 becomes 25 while 300 becomes 225.
TEST(EngineApi, ParametersAreClampedNotRejected)
{
    sorvane_engine* e = sorvane_testing::createOffline();
    struct Case {
        void (*set)(sorvane_engine*, int);
        int (*get)(const sorvane_engine*);
        int given, stored;
    } cases[] = {
        {sorvane_set_pitch, sorvane_pitch, 20, 12},         {sorvane_set_pitch, sorvane_pitch, -13, -12},
        {sorvane_set_pitch, sorvane_pitch, 5, 5},           {sorvane_set_pitch_cents, sorvane_pitch_cents, -80, -50},
        {sorvane_set_pitch_cents, sorvane_pitch_cents, 51, 50}, {sorvane_set_tempo, sorvane_tempo, 10, 25},
        {sorvane_set_tempo, sorvane_tempo, 300, 225},       {sorvane_set_tempo, sorvane_tempo, 80, 80},
        // Anything but "high" is standard; the choice is kept without a song open.
        {sorvane_set_stretch_quality, sorvane_stretch_quality, SORVANE_STRETCH_HIGH, SORVANE_STRETCH_HIGH},
        {sorvane_set_stretch_quality, sorvane_stretch_quality, 7, SORVANE_STRETCH_STANDARD},
        {sorvane_set_stretch_quality, sorvane_stretch_quality, -1, SORVANE_STRETCH_STANDARD},
    };
    for (const Case& c : cases) {
        c.set(e, c.given);
        EXPECT_EQ(c.get(e), c.stored) << "given " << c.given;
    }
    // Volume takes 0..100 and is stored as a 0..1 factor: 150 clamps to 1.0, -5 to 0.0, and 40
    // later reads 0.4.
    sorvane_set_volume(e, 150);
    EXPECT_EQ(sorvane_testing::volume(e), 1.0f);
    sorvane_set_volume(e, -5);
    EXPECT_EQ(sorvane_testing::volume(e), 0.0f);
    // Any nonzero value turns the fade on; 42 is not stored as a length.
    sorvane_set_fade_in(e, 42);
    EXPECT_EQ(sorvane_fade_in_enabled(e), 1);
    sorvane_destroy(e);
}

// Pitch, cents, tempo and volume carry over when a song is reopened, while play state, position
// and loop are reset.
TEST(EngineApi, SettingsSurviveAnOpenThatStartsPausedAtZero)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    sorvane_set_pitch(e, -3);
    sorvane_set_pitch_cents(e, 20);
    sorvane_set_tempo(e, 70);
    sorvane_set_volume(e, 40);
    sorvane_set_loop_ms(e, 100, 900);
    // Starting playback and running a period before the reopen shows that the reopen stops the
    // song rather than carrying playing on.
    sorvane_play(e);
    o.period();
    char err[256] = "";
    ASSERT_EQ(sorvane_open_path(e, tone5s().c_str(), err, sizeof err), SORVANE_OK) << err;
    EXPECT_EQ(sorvane_is_playing(e), 0);
    EXPECT_EQ(sorvane_position_ms(e), 0);
    EXPECT_EQ(sorvane_has_loop(e), 0);
    EXPECT_EQ(sorvane_has_file(e), 1);
    EXPECT_EQ(sorvane_duration_ms(e), 5000);
    EXPECT_EQ(sorvane_pitch(e), -3);
    EXPECT_EQ(sorvane_pitch_cents(e), 20);
    EXPECT_EQ(sorvane_tempo(e), 70);
    EXPECT_EQ(sorvane_testing::volume(e), 0.4f);
    EXPECT_STREQ(sorvane_current_path(e), tone5s().c_str());
    // Close drops the file and its path but keeps the tempo setting.
    sorvane_close(e);
    EXPECT_EQ(sorvane_has_file(e), 0);
    EXPECT_STREQ(sorvane_current_path(e), "");
    EXPECT_EQ(sorvane_tempo(e), 70);
}

// The error text is a fixed prefix followed by the path exactly as given, and a failed open leaves
// no file loaded.
TEST(EngineApi, OpenFailuresReportThePathAndLeaveTheEngineEmpty)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    // Four thousand 'x' bytes with an audio extension, so the name suggests audio but decoding
    // fails.
    const std::string bad = writeFile("api_not_audio 歌.mp3", std::string(4000, 'x'));
    char err[512] = "";
    EXPECT_EQ(sorvane_open_path(e, bad.c_str(), err, sizeof err), SORVANE_ERR);
    EXPECT_EQ(std::string(err), "无法打开音频文件: " + bad);
    EXPECT_EQ(sorvane_has_file(e), 0);

    std::memset(err, 0, sizeof err);
    // The wide path shows up in the narrow error text with the same characters it had.
    EXPECT_EQ(sorvane_open_path_w(e, L"/nonexistent/曲.wav", err, sizeof err), SORVANE_ERR);
    EXPECT_STREQ(err, "无法打开音频文件: /nonexistent/曲.wav");

    // Truncated at the caller's capacity, always terminated.
    char tiny[8];
    // Filling the buffer with 'z' leaves no zero byte beforehand, so a length of 7 proves the
    // engine cut the text and wrote the terminator into the last of the 8 bytes.
    std::memset(tiny, 'z', sizeof tiny);
    EXPECT_EQ(sorvane_open_path(e, "/nonexistent.wav", tiny, sizeof tiny), SORVANE_ERR);
    EXPECT_EQ(std::strlen(tiny), 7u);
    // A null buffer with size 0 still returns the error and writes nothing.
    EXPECT_EQ(sorvane_open_path(e, "/nonexistent.wav", nullptr, 0), SORVANE_ERR);

    // A wide path opens the same file.
    const std::wstring wide(tone5s().begin(), tone5s().end());
    EXPECT_EQ(sorvane_open_path_w(e, wide.c_str(), err, sizeof err), SORVANE_OK);
    EXPECT_STREQ(sorvane_current_path(e), tone5s().c_str());
}

// take selects ownership: a rejected descriptor is closed by the engine only when take is 1, and
// the test closes it itself when take is 0.
TEST(EngineApi, OpenFdClosesARejectedDescriptorOnlyWhenOwned)
{
    const std::string bad = writeFile("api_fd_bad.bin", std::string(3000, '\x01'));
    sorvane_engine* e = sorvane_testing::createOffline();
    for (int take : {0, 1}) {
        const int fd = ::open(bad.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        char err[128] = "";
        EXPECT_EQ(sorvane_open_fd(e, fd, take, err, sizeof err), SORVANE_ERR);
        // Unlike a path, the error text for a descriptor carries no path.
        EXPECT_STREQ(err, "无法打开音频文件");
        EXPECT_EQ(fdIsOpen(fd), take == 0) << "take_ownership " << take;
        if (take == 0)
            ::close(fd);
    }
    // An accepted descriptor: owned ones are closed by close, others stay open.
    for (int take : {0, 1}) {
        const int fd = ::open(tone5s().c_str(), O_RDONLY);
        char err[128] = "";
        ASSERT_EQ(sorvane_open_fd(e, fd, take, err, sizeof err), SORVANE_OK) << err;
        // A descriptor source reports its current path as "fd:" followed by the descriptor number.
        EXPECT_EQ(std::string(sorvane_current_path(e)), "fd:" + std::to_string(fd));
        EXPECT_EQ(sorvane_duration_ms(e), 5000);
        sorvane_close(e);
        EXPECT_EQ(fdIsOpen(fd), take == 0);
        if (take == 0)
            ::close(fd);
    }
    sorvane_destroy(e);
}

// Out-of-range loop bounds are pulled into 0..5000. An empty, reversed or wholly past-the-end loop
// clears the loop and both bounds read 0.
TEST(EngineApi, LoopBoundsAreClampedOrCleared)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    struct Case {
        int64_t start, end;
        bool loop;
        int64_t expStart, expEnd;
    } cases[] = {
        {1000, 2000, true, 1000, 2000}, {-500, 1000, true, 0, 1000}, {3000, 9000, true, 3000, 5000},
        {2000, 2000, false, 0, 0},      {3000, 1000, false, 0, 0},   {6000, 8000, false, 0, 0},
    };
    for (const Case& c : cases) {
        // Setting this loop first means a case that clears must remove an existing loop, not just
        // leave none in place.
        sorvane_set_loop_ms(e, 1, 2); // a loop the case must replace or clear
        sorvane_set_loop_ms(e, c.start, c.end);
        EXPECT_EQ(sorvane_has_loop(e), c.loop ? 1 : 0) << c.start << ".." << c.end;
        EXPECT_EQ(sorvane_loop_start_ms(e), c.expStart) << c.start << ".." << c.end;
        EXPECT_EQ(sorvane_loop_end_ms(e), c.expEnd) << c.start << ".." << c.end;
    }
    sorvane_set_loop_ms(e, 1000, 2000);
    sorvane_set_loop_preroll_ms(e, 700);
    // The restart point is the loop start minus the preroll: 1000 - 700 = 300.
    EXPECT_EQ(sorvane_loop_restart_ms(e), 300);
    sorvane_set_loop_preroll_ms(e, 9000); // clamped to 5000, and never before the song's start
    EXPECT_EQ(sorvane_loop_preroll_ms(e), 5000);
    // 1000 - 5000 would be negative, so the restart point stops at 0.
    EXPECT_EQ(sorvane_loop_restart_ms(e), 0);
    sorvane_set_loop_gap_ms(e, -5);
    EXPECT_EQ(sorvane_loop_gap_ms(e), 0);
    sorvane_set_loop_gap_ms(e, 60000);
    // The gap is kept within 0..10000 ms.
    EXPECT_EQ(sorvane_loop_gap_ms(e), 10000);
    sorvane_set_loop_preroll_ms(e, 0);
    sorvane_close(e);
    // With no file open, a loop request is dropped.
    sorvane_set_loop_ms(e, 1000, 2000);
    EXPECT_EQ(sorvane_has_loop(e), 0);
}

// Extreme times are clamped: both INT64_MAX and INT64_MAX/1000 land on 5000 and INT64_MIN lands on
// 0, with no overflow into a wrong position.
TEST(EngineApi, HugeTimesAreClampedToTheSongNotWrappedAround)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    struct Case {
        int64_t seek, position;
    } seeks[] = {{INT64_MAX, 5000}, {INT64_MAX / 1000, 5000}, {INT64_MIN, 0}, {2500, 2500}};
    for (const Case& c : seeks) {
        sorvane_seek_ms(e, c.seek);
        EXPECT_EQ(sorvane_position_ms(e), c.position) << "seek " << c.seek;
    }
    struct Loop {
        int64_t start, end, expStart, expEnd;
    } loops[] = {{1000, INT64_MAX, 1000, 5000}, {INT64_MIN, 1000, 0, 1000}, {INT64_MIN, INT64_MAX, 0, 5000}};
    for (const Loop& c : loops) {
        sorvane_set_loop_ms(e, c.start, c.end);
        EXPECT_EQ(sorvane_has_loop(e), 1) << c.start << ".." << c.end;
        EXPECT_EQ(sorvane_loop_start_ms(e), c.expStart) << c.start << ".." << c.end;
        EXPECT_EQ(sorvane_loop_end_ms(e), c.expEnd) << c.start << ".." << c.end;
    }
}

// Opening, probing and building a waveform for a FIFO must each fail at once, not wait for a
// writer.
TEST(EngineApi, AFifoNamedLikeASongIsRefusedWithoutBlocking)
{
    const std::string fifo = fx::pathFor("api_fifo 歌.mp3");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sorvane_engine* e = sorvane_testing::createOffline();
    struct Result {
        // These are atomics because the main thread polls them while the worker writes them; the
        // worker shares the struct through a shared_ptr copy it captures.
        std::atomic<int> open{-1}, probe{-1}, waveform{-1};
        char err[512] = "";
    };
    auto result = std::make_shared<Result>();
    std::thread worker([e, fifo, result] {
        result->open = sorvane_open_path(e, fifo.c_str(), result->err, sizeof result->err);
        result->probe = sorvane_probe_duration_ms(fifo.c_str());
        auto wave = std::make_unique<sorvane_waveform>();
        result->waveform = sorvane_waveform_build_path(fifo.c_str(), wave.get());
    });
    // A blocked open waits for a writer: be one, so the test ends either way.
    const auto done = [&] { return result->waveform != -1; };
    // This first wait has no side action, so it shows whether the three calls finished on their
    // own.
    const bool finished = fx::pollUntil(done, std::chrono::seconds(5));
    // Each retry opens a nonblocking writer, which fails while no reader exists; once a blocked
    // reader exists it succeeds and releases it, so join cannot hang.
    fx::pollUntil(done, std::chrono::seconds(5), [&] {
        const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (w >= 0)
            ::close(w);
    });
    worker.join();
    EXPECT_TRUE(finished) << "opening a FIFO blocked";
    EXPECT_EQ(result->open, SORVANE_ERR);
    EXPECT_EQ(std::string(result->err), "无法打开音频文件: " + fifo);
    // Probing a FIFO reports a duration of 0.
    EXPECT_EQ(result->probe, 0);
    EXPECT_EQ(result->waveform, SORVANE_ERR);
    EXPECT_EQ(sorvane_has_file(e), 0);
    sorvane_destroy(e);
    ::unlink(fifo.c_str());
}

// A 10 ms loop over 20 periods of 4096 frames wraps far more often than 32 times, yet one poll
// returns exactly 32 wrap events: the queue holds 32 and drops the rest.
TEST(EngineApi, ThirtyThirdUnpolledEventIsLost)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    // A 10 ms loop wraps many times per period.
    sorvane_set_loop_ms(o.e(), 0, 10);
    sorvane_play(o.e());
    for (int k = 0; k < 20; ++k)
        o.period(4096);
    const auto events = o.poll();
    EXPECT_EQ(events.size(), 32u);
    for (int ev : events)
        EXPECT_EQ(ev, SORVANE_EVENT_LOOP_WRAPPED);
    // The poll emptied the queue, and nothing rendered since then.
    EXPECT_TRUE(o.poll().empty());
}

// A 0.3 s song runs out within 60 periods and queues its end event; opening another song must
// discard that unpolled event.
TEST(EngineApi, OpeningAnotherSongDropsTheQueuedEnd)
{
    const std::string shortSong = engfx::sineWav("api_short.wav", 330.0, 0.3);
    engfx::Offline o(shortSong);
    ASSERT_TRUE(o.ok());
    sorvane_play(o.e());
    for (int k = 0; k < 60; ++k)
        o.period();
    ASSERT_EQ(sorvane_is_playing(o.e()), 0); // ended, event queued and not yet polled
    char err[256] = "";
    ASSERT_EQ(sorvane_open_path(o.e(), tone5s().c_str(), err, sizeof err), SORVANE_OK);
    EXPECT_TRUE(o.poll().empty());
}

TEST(EngineApi, EventsQueuedBeforeACallbackAreDropped)
{
    engfx::Offline o(tone5s());
    ASSERT_TRUE(o.ok());
    sorvane_set_event_callback(o.e(), nullptr, nullptr);
    sorvane_set_loop_ms(o.e(), 0, 10);
    sorvane_play(o.e());
    // The 10 ms loop queues wraps during this period; polling with no callback discards them.
    o.period(1024);
    sorvane_poll(o.e());
    // With the loop cleared, the next poll has no new wraps to deliver, so an empty list means the
    // old ones were not held back.
    sorvane_clear_loop(o.e());
    // The wraps of the first period were polled without a callback: a callback
    // set now receives none of them.
    std::vector<int> received;
    sorvane_set_event_callback(
        o.e(), [](void* user, int event, const char*) { static_cast<std::vector<int>*>(user)->push_back(event); },
        &received);
    sorvane_poll(o.e());
    EXPECT_TRUE(received.empty());
}

// The callback destroys the engine on the first of many queued wraps, and the poll must not touch
// the freed engine or deliver the rest.
TEST(EngineApi, DestroyFromInsideTheEventCallbackIsSafe)
{
    sorvane_engine* e = sorvane_testing::createOffline();
    char err[256] = "";
    ASSERT_EQ(sorvane_open_path(e, engfx::sineWav("api_destroy.wav", 440.0, 0.2).c_str(), err, sizeof err),
              SORVANE_OK);
    // A 10 ms loop queues many wraps: the first one destroys the engine.
    sorvane_set_loop_ms(e, 0, 10);
    int calls = 0;
    struct Ctx {
        sorvane_engine* e;
        int* calls;
    } ctx{e, &calls};
    sorvane_set_event_callback(
        e,
        [](void* user, int, const char*) {
            auto* c = static_cast<Ctx*>(user);
            ++*c->calls;
            sorvane_destroy(c->e);
        },
        &ctx);
    sorvane_play(e);
    // 4096 frames of interleaved stereo, hence two floats per frame.
    std::vector<float> out(4096 * 2);
    sorvane_testing::render(e, out.data(), 4096);
    sorvane_poll(e); // ends with the engine freed; the later wraps are not delivered
    // Exactly one call shows that the remaining wraps were not delivered after the destroy.
    EXPECT_EQ(calls, 1);
}

// A null array or zero capacity lists nothing; with room for one entry, the first entry is the
// system default with an empty id and both channels at -1.
TEST(EngineApi, ListOutputsStartsWithTheSystemDefault)
{
    sorvane_output_endpoint rec[4];
    EXPECT_EQ(sorvane_list_outputs(nullptr, 4), 0);
    EXPECT_EQ(sorvane_list_outputs(rec, 0), 0);
    ASSERT_EQ(sorvane_list_outputs(rec, 1), 1);
    EXPECT_EQ(rec[0].kind, SORVANE_OUT_DEFAULT);
    EXPECT_STREQ(rec[0].id, "");
    EXPECT_STREQ(rec[0].name, "系统默认");
    EXPECT_EQ(rec[0].channel_l, -1);
    EXPECT_EQ(rec[0].channel_r, -1);

    // The note is always terminated, also when nothing is listed.
    char note[8] = "stale";
    // The note is terminated at its first byte whenever nothing is listed, so stale text never
    // survives.
    EXPECT_EQ(sorvane_list_outputs_ex(nullptr, 4, note, sizeof note), 0);
    EXPECT_STREQ(note, "");
    std::strcpy(note, "stale");
    EXPECT_EQ(sorvane_list_outputs_ex(rec, 1, note, sizeof note), 1);
    EXPECT_STREQ(note, "");
    // A null note buffer is accepted even with a nonzero size.
    EXPECT_EQ(sorvane_list_outputs_ex(rec, 1, nullptr, 8), 1);
}
