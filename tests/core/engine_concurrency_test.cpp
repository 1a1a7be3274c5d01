// The application thread hammers the transport and the parameters while an
// output thread renders (run under ThreadSanitizer by the test command).
#include "engine_fixtures.h"
#include "engine_testing.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// Only turns a hang into a failure: a loaded machine or a sanitizer may be slow.
constexpr auto kGenerousDeadline = std::chrono::seconds(240);

const std::string& song()
{
    static const std::string p = engfx::sineWav("concurrency_song.wav", 440.0, 4.0);
    return p;
}

const std::string& shortSong()
{
    static const std::string p = engfx::sineWav("concurrency_short.wav", 660.0, 0.4);
    return p;
}

// Renders periods of varying size until stopped; counts them.
class RenderThread {
public:
    explicit RenderThread(sorvane_engine* e)
        : thread_([this, e] {
              std::vector<float> out(2048 * 2);
              uint32_t sizes[] = {64, 512, 2048, 300};
              for (int i = 0; !stop_; ++i) {
                  sorvane_testing::render(e, out.data(), sizes[i % 4]);
                  periods_.fetch_add(1);
                  std::this_thread::yield();
              }
          })
    {
    }
    ~RenderThread()
    {
        stop_ = true;
        thread_.join();
    }
    long periods() const { return periods_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> periods_{0};
    std::thread thread_;
};

void onEvent(void* user, int, const char*)
{
    ++*static_cast<int*>(user);
}

} // namespace

TEST(EngineConcurrency, TransportAndSettersWhileRendering)
{
    engfx::Offline o(song());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    int events = 0;
    sorvane_set_event_callback(e, onEvent, &events);
    sorvane_set_fade_out(e, 1);
    sorvane_set_fade_in(e, 1);
    sorvane_play(e);

    std::mt19937 rng(7);
    const int64_t duration = sorvane_duration_ms(e);
    ASSERT_EQ(duration, 4000);
    int badPositions = 0, badLoops = 0;
    {
        RenderThread render(e);
        // The operations run to their count however busy the machine is; the
        // deadline only turns a hang into a failure.
        const auto deadline = std::chrono::steady_clock::now() + kGenerousDeadline;
        int ops = 0;
        for (; ops < 600 || render.periods() < 300; ++ops) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "stuck: " << ops << " operations and " << render.periods() << " periods";
            switch (rng() % 14) {
            case 0: sorvane_play(e); break;
            case 1: sorvane_pause(e); break;
            case 2: sorvane_stop(e); break;
            case 3: sorvane_seek_ms(e, int64_t(rng() % 4500)); break;
            case 4: sorvane_set_loop_ms(e, int64_t(rng() % 2000), int64_t(rng() % 4000)); break;
            case 5: sorvane_clear_loop(e); break;
            case 6: sorvane_set_tempo(e, 25 + int(rng() % 201)); break;
            case 7: sorvane_set_pitch(e, int(rng() % 25) - 12); break;
            case 8: sorvane_set_pitch_cents(e, int(rng() % 101) - 50); break;
            case 9: sorvane_set_volume(e, int(rng() % 101)); break;
            case 10: sorvane_set_fade_out(e, int(rng() % 2)); break;
            case 11: sorvane_pause_at_start(e); break;
            case 12: sorvane_set_fade_in(e, int(rng() % 2)); break;
            case 13:
                // A quality change builds a processor (slow under a sanitizer): now and then.
                if (ops % 8 == 0)
                    sorvane_set_stretch_quality(e, int(rng() % 2));
                break;
            default: break;
            }
            sorvane_poll(e);
            // What the window reads stays sane while the audio and reader threads run.
            const int64_t pos = sorvane_position_ms(e);
            if (pos < 0 || pos > duration)
                ++badPositions;
            if (sorvane_has_loop(e)
                && !(sorvane_loop_start_ms(e) < sorvane_loop_end_ms(e) && sorvane_loop_restart_ms(e) < duration))
                ++badLoops;
            (void)sorvane_is_fading_out(e);
            if (ops % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(badPositions, 0);
        EXPECT_EQ(badLoops, 0);
    }
    // Still fully working afterwards.
    sorvane_set_fade_in(e, 0);
    sorvane_set_fade_out(e, 0);
    sorvane_clear_loop(e);
    sorvane_set_tempo(e, 100);
    sorvane_seek_ms(e, 1000);
    sorvane_play(e);
    EXPECT_EQ(sorvane_is_playing(e), 1);
    for (int k = 0; k < 20; ++k)
        o.period(512);
    EXPECT_GT(sorvane_position_ms(e), 1100);
}

TEST(EngineConcurrency, OpenAndCloseWhileRendering)
{
    engfx::Offline o(song());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    RenderThread render(e);
    const auto deadline = std::chrono::steady_clock::now() + kGenerousDeadline;
    for (int i = 0; i < 60; ++i) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck after " << i << " opens";
        char err[256] = "";
        const std::string& path = (i % 2) ? shortSong() : song();
        ASSERT_EQ(sorvane_open_path(e, path.c_str(), err, sizeof err), SORVANE_OK) << err;
        sorvane_set_loop_ms(e, 100, 300);
        sorvane_play(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        sorvane_poll(e);
        if (i % 3 == 0)
            sorvane_close(e);
    }
    sorvane_close(e);
    EXPECT_EQ(sorvane_has_file(e), 0);
}

// The window sets loops that do not overlap, one after another, while other
// threads read the loop: a reader must only ever see a start and an end that
// were set together (never one of each loop, never a start after its end).
TEST(EngineConcurrency, OtherThreadsSeeTheLoopsStartAndEndAsSetTogether)
{
    engfx::Offline o(song());
    ASSERT_TRUE(o.ok());
    sorvane_engine* e = o.e();
    struct Pair {
        uint64_t a = 0, b = 0;
        bool operator==(const Pair&) const = default;
    } first, second;
    sorvane_set_loop_ms(e, 100, 200);
    sorvane_testing::loopFrames(e, &first.a, &first.b);
    sorvane_set_loop_ms(e, 3000, 3500);
    sorvane_testing::loopFrames(e, &second.a, &second.b);
    ASSERT_LT(first.b, second.a);
    sorvane_play(e);
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0}, torn{0}, seen{0};
    auto watch = [&] {
        while (!stop) {
            Pair p;
            sorvane_testing::loopFrames(e, &p.a, &p.b);
            if (p == first || p == second)
                ++seen;
            else if (!(p == Pair{}))
                ++torn;
            ++reads;
        }
    };
    {
        RenderThread render(e);
        std::thread watcher(watch);
        const auto deadline = std::chrono::steady_clock::now() + kGenerousDeadline;
        // Until both sides have done enough while the other ran (the machine may be busy).
        for (int i = 0; i < 50000 || seen < 50000; ++i) {
            if (std::chrono::steady_clock::now() >= deadline) {
                stop = true;
                watcher.join();
                FAIL() << "stuck: " << i << " loops set, " << seen.load() << " seen";
            }
            if (i % 2)
                sorvane_set_loop_ms(e, 100, 200);
            else
                sorvane_set_loop_ms(e, 3000, 3500);
            if (i % 64 == 0)
                sorvane_poll(e);
        }
        stop = true;
        watcher.join();
    }
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
}

// A pitch change while the output renders as fast as it can: the new filters
// are built on this thread and handed over without the render lock, so not
// one period is silent and the engine counts no dry period. (Built under the
// lock, every period the output asked for meanwhile came out silent.)
TEST(EngineConcurrency, PitchChangesWhileRenderingLeaveNoSilentPeriod)
{
    // A ring far ahead of the output, so the reader never has to keep up with it.
    sorvane_engine* e = sorvane_testing::createOffline(1024);
    static const std::string path = engfx::sineWav("concurrency_pitch.wav", 440.0, 40.0);
    char err[256] = "";
    ASSERT_EQ(sorvane_open_path(e, path.c_str(), err, sizeof err), SORVANE_OK) << err;
    sorvane_play(e);
    std::vector<float> out(64 * 2);
    sorvane_testing::render(e, out.data(), 64);
    // Each burst: at most this many periods (1.45 s of audio), well inside the ring.
    constexpr long kBurst = 1000;
    std::atomic<long> budget{0}, periods{0}, silent{0};
    std::atomic<bool> stop{false};
    std::thread output([&] {
        std::vector<float> buf(64 * 2);
        while (!stop) {
            if (periods >= budget) {
                std::this_thread::yield();
                continue;
            }
            sorvane_testing::renderNow(e, buf.data(), 64);
            if (std::all_of(buf.begin(), buf.end(), [](float x) { return x == 0.0f; }))
                silent.fetch_add(1);
            periods.fetch_add(1);
        }
    });
    const int pitches[] = {2, -3, 7, 0, -12, 12, 5, -1};
    for (int i = 0; i < 24; ++i) {
        // The ring refilled, with the output idle, before each change.
        sorvane_testing::render(e, out.data(), 64);
        const long before = periods;
        budget = before + kBurst;
        while (periods < before + 8)
            std::this_thread::yield();
        sorvane_set_pitch(e, pitches[i % 8]);
        sorvane_set_pitch_cents(e, i % 2 ? 30 : -20);
        while (periods < before + kBurst)
            std::this_thread::yield();
    }
    stop = true;
    output.join();
    EXPECT_EQ(silent.load(), 0) << "of " << periods.load() << " periods";
    EXPECT_EQ(sorvane_testing::shortfalls(e), 0u);
    sorvane_destroy(e);
}
