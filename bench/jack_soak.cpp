// Soak on the JACK output at 256-frame periods (the private server of
// scripts/with-servers): a song played with a seek and a new 0.5 s A/B loop
// every second, the loop wrapping throughout, while the engine's reader is
// slowed (20 ms stall on every tenth read) and may run only 250 ms ahead.
// Reports the periods the render path made late by its own work (longer than
// the audio they made), the calls that waited (gave up the CPU), the dry
// periods (shortfall), the longest render work and call, and the server's own
// overruns; the period length is the reference. Calls made late by the
// machine (another thread on the render CPU, or the virtual machine's host
// not running it) are counted apart.
//
//   bench_jack_soak [seconds] [stall ms] [ring ms] [loop] [export | export-unyielded]
//                   [flac | ogg | opus]               (60, 20, 250 and flac by default)
//
// With "loop" the song is not sought: every second a new 0.5 s loop is set
// around the place playing, as a musician moving the marks while it plays.
// With "export" the same song is exported again and again as a high-quality
// MP3 (key +2, tempo 80 %) on a thread of its own, as the window runs an
// export (given way to playback); "export-unyielded" runs it at playback's
// own priority, for comparison. The song is a 4-minute FLAC, or the same
// song as Ogg Vorbis or Opus, whose exact positions come from page times.
#include "engine_testing.h"
#include "export/mp3_exporter.h"
#include "export/playback_yield.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <QTemporaryDir>

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace {

std::atomic<int> g_xruns{0};

int onXrun(void*)
{
    g_xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int noProcess(jack_nframes_t, void*) { return 0; }

void onEvent(void* user, int event, const char*)
{
    if (event == SORVANE_EVENT_LOOP_WRAPPED)
        ++*static_cast<long*>(user);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const int stallMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const double ringMs = argc > 3 ? std::atof(argv[3]) : 250.0;
    bool loopOnly = false, exporting = false, yielding = true;
    std::string container = "flac";
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "flac" || a == "ogg" || a == "opus")
            container = a;
        loopOnly = loopOnly || a == "loop";
        exporting = exporting || a == "export" || a == "export-unyielded";
        yielding = yielding && a != "export-unyielded";
    }
    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    if (!server || seconds <= 0) {
        std::fprintf(stderr, "run through scripts/with-servers (needs its JACK server); seconds > 0\n");
        return 2;
    }
    // A watcher of the server's overruns.
    jack_status_t status{};
    jack_client_t* watcher = jack_client_open("soak_watch", jack_options_t(JackNoStartServer | JackServerName),
                                              &status, server);
    if (!watcher) {
        std::fprintf(stderr, "JACK server %s not reachable\n", server);
        return 2;
    }
    jack_set_xrun_callback(watcher, onXrun, nullptr);
    jack_set_process_callback(watcher, noProcess, nullptr);
    jack_activate(watcher);
    const double rate = jack_get_sample_rate(watcher);
    const double period = jack_get_buffer_size(watcher);

    fx::Tone t;
    t.freq = 440.0;
    t.seconds = 240.0;
    t.rate = 48000;
    const std::string song = fx::tone("soak_song." + container, t);
    if (song.empty())
        return 1;

    // The ring in 1024-frame blocks at 48 kHz.
    const size_t ringBlocks = size_t(ringMs / 1000.0 * 48000 / 1024 + 0.999);
    sorvane_engine* e = sorvane_testing::createWithRing(ringBlocks);
    long wraps = 0;
    sorvane_set_event_callback(e, onEvent, &wraps);
    char err[512] = "";
    const std::string id = std::string("jack:") + server;
    if (sorvane_set_output(e, SORVANE_OUT_ASIO, id.c_str(), 0, 1, err, sizeof err) != SORVANE_OK
        || sorvane_open_path(e, song.c_str(), err, sizeof err) != SORVANE_OK) {
        std::fprintf(stderr, "open failed: %s\n", err);
        return 1;
    }
    sorvane_testing::setReadStall(e, 10, stallMs);
    std::mt19937 rng(12);
    auto newPlace = [&] {
        if (loopOnly && sorvane_is_playing(e)) {
            // Around the place playing: the end lies ahead or just behind.
            const int64_t at = sorvane_position_ms(e) - int64_t(rng() % 400);
            sorvane_set_loop_ms(e, std::max<int64_t>(0, at), std::max<int64_t>(0, at) + 500);
            return;
        }
        const int64_t at = 1000 + int64_t(rng() % 200000);
        sorvane_seek_ms(e, at);
        sorvane_set_loop_ms(e, at, at + 500);
    };
    // Exports of the song for as long as the soak runs.
    QTemporaryDir exportDir;
    Mp3Exporter exporter;
    std::atomic<bool> soakOver{false};
    std::atomic<int> exports{0};
    std::thread exportThread;
    if (exporting)
        exportThread = std::thread([&] {
            if (yielding)
                yieldThreadToPlayback();
            ExportJob job;
            job.inputPath = QString::fromStdString(song);
            job.outputPath = exportDir.filePath(QStringLiteral("soak.mp3"));
            job.pitchSemiTones = 2;
            job.tempoPercent = 80;
            job.highQualityStretch = true;
            QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool ok, const QString&) {
                if (ok)
                    exports.fetch_add(1);
            });
            while (!soakOver.load())
                exporter.run(job);
        });
    newPlace();
    sorvane_play(e);
    const int xrunsBefore = g_xruns.load();
    sorvane_testing::setRenderTiming(e, true);
    const auto start = std::chrono::steady_clock::now();
    auto nextSeek = start + std::chrono::seconds(1);
    long seeks = 0;
    bool fellBack = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sorvane_poll(e);
        if (std::chrono::steady_clock::now() >= nextSeek) {
            newPlace();
            ++seeks;
            nextSeek += std::chrono::seconds(1);
        }
        int kind = 0;
        sorvane_get_output(e, &kind, nullptr, 0, nullptr, nullptr);
        fellBack = fellBack || kind != SORVANE_OUT_ASIO;
    }
    const sorvane_testing::RenderTiming timing = sorvane_testing::renderTiming(e);
    if (exportThread.joinable()) {
        soakOver = true;
        exporter.cancel();
        exportThread.join();
    }
    const uint64_t shortfalls = sorvane_testing::shortfalls(e);
    const int xruns = g_xruns.load() - xrunsBefore;
    const bool playing = sorvane_is_playing(e) != 0;
    sorvane_destroy(e);
    jack_client_close(watcher);

    const double periodUs = period / rate * 1e6;
    std::printf("JACK %.0f Hz, %.0f-frame periods (%.0f us); %.0f s of a 4-minute %s song played, %ld %s, "
                "%ld loop wraps; reader stalls %d ms on every tenth read; ring %zu blocks (%.0f ms)\n",
                rate, period, periodUs, seconds, container.c_str(), seeks,
                loopOnly ? "new 0.5 s loops around the place playing" : "seeks with a new 0.5 s loop", wraps, stallMs, ringBlocks, ringBlocks * 1024 / 48.0);
    if (exporting)
        std::printf("beside it, high-quality exports of the song (%s playback): %d finished\n",
                    yielding ? "given way to" : "at the priority of", exports.load());
    auto n = [](uint64_t v) { return (unsigned long long)v; };
    std::printf("render periods %llu; late by the render path's own work %llu (target 0); calls that waited %llu "
                "(target 0); shortfall %llu (target 0)\n",
                n(timing.periods), n(timing.lateWork), n(timing.waited), n(shortfalls));
    std::printf("late for the machine's sake: another thread ran on the render CPU %llu, the host did not run "
                "the machine %llu; server overruns %d\n",
                n(timing.latePreempted), n(timing.lateStolen), xruns);
    std::printf("longest render work %.0f us = %.3f of a period; longest call on the wall clock %.0f us = %.3f of a "
                "period; still playing %s; fell back to another output %s\n",
                double(timing.worstWorkNs) / 1000.0, double(timing.worstWorkNs) / 1000.0 / periodUs,
                double(timing.worstNs) / 1000.0, double(timing.worstNs) / 1000.0 / periodUs, playing ? "yes" : "NO",
                fellBack ? "YES" : "no");
    return timing.lateWork == 0 && timing.waited == 0 && shortfalls == 0 && playing && !fellBack ? 0 : 1;
}
