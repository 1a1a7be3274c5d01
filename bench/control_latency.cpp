// Control-to-sound latency: from a setter call (key, cents, tempo, loop,
// seek) to the first changed sample at the output, and from a song change
// (the same song opened again and played) to the new song's first sound, on the JACK output at
// 256-frame periods and on PulseAudio (50 ms target latency), both the private
// servers of scripts/with-servers. A volume change, which the render path
// applies in the very next period, is measured the same way in the same run:
// it is the output's own latency, the reference the others are set against.
//
// "Changed" is found against an offline rendering of the same song without
// the change: the output matches it sample for sample until the change is
// heard. A pitch change must not drop a period (its processor is built off
// the audio thread); should one show as a silent gap, it is reported, and the
// new pitch is looked for behind it.
//
// JACK gives the frame time of the call and of every captured sample, so its
// figures are exact (the playback port's latency counted in). On PulseAudio
// the null sink's monitor has no clock to match the call with: each session
// first halves the volume, then makes the change 300 ms later; the change is
// timed from the volume step (capture frames against the wall clock between
// the two calls), and the server's reported queue at the volume call is added
// as the volume step's own latency.
//
//   bench_control_latency [trials] [standard|high] [wav|flac|mp3|ogg|opus]
//   (3 trials, standard stretch, WAV by default; a container's rows are set
//   against FLAC's by running both)
#include "engine_testing.h"
#include "fixtures.h"
#include "sound_servers.h"
#include "sorvane_core.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr float kTolerance = 2e-3f; // the server may store 16-bit samples

struct Change {
    const char* name;
    std::function<void(sorvane_engine*)> apply;
    bool pitch = false; // a processor handed over: a dropped period would show here
    bool song = false;  // a song change: timed to the new song's first sound
};

// The song every trial plays; a song change opens it again.
std::string g_song;

// The stretch every engine of the run uses, the reference rendering's included.
int g_quality = SORVANE_STRETCH_STANDARD;

const std::vector<Change>& changes()
{
    static const std::vector<Change> list = {
        {"volume (reference)", [](sorvane_engine* e) { sorvane_set_volume(e, 50); }},
        {"key +1", [](sorvane_engine* e) { sorvane_set_pitch(e, 1); }, true},
        {"cents +30", [](sorvane_engine* e) { sorvane_set_pitch_cents(e, 30); }, true},
        {"tempo 150 %", [](sorvane_engine* e) { sorvane_set_tempo(e, 150); }},
        {"loop 0.2-0.6 s", [](sorvane_engine* e) { sorvane_set_loop_ms(e, 200, 600); }},
        {"seek 5 s", [](sorvane_engine* e) { sorvane_seek_ms(e, 5000); }},
        {"song change",
         [](sorvane_engine* e) {
             char err[256] = "";
             if (sorvane_open_path(e, g_song.c_str(), err, sizeof err) == SORVANE_OK)
                 sorvane_play(e);
         },
         false, true},
    };
    return list;
}

bool waitFor(const std::function<bool()>& pred, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The left channel of the song rendered offline without any change.
std::vector<float> referenceOutput(const std::string& song, double seconds)
{
    sorvane_engine* e = sorvane_testing::createOffline();
    sorvane_set_stretch_quality(e, g_quality);
    char err[256] = "";
    std::vector<float> left;
    if (sorvane_open_path(e, song.c_str(), err, sizeof err) != SORVANE_OK)
        return left;
    sorvane_play(e);
    std::vector<float> out(512 * 2);
    while (left.size() < size_t(seconds * kRate)) {
        sorvane_testing::render(e, out.data(), 512);
        for (size_t i = 0; i < 512; ++i)
            left.push_back(out[2 * i]);
    }
    sorvane_destroy(e);
    return left;
}

struct Found {
    bool ok = false;
    size_t change = 0;  // capture index of the first changed sample
    size_t gap = 0;     // length of a dropped period before it (0: none)
    std::string why;
};

struct Onsets {
    bool ok = false;
    size_t cap = 0, ref = 0;
};

// The song's first sound in each. In the capture it must follow at least
// quietBefore silent frames (a monitor may first deliver what it held from before).
Onsets onsets(const std::vector<float>& cap, const std::vector<float>& ref, size_t quietBefore = 0)
{
    Onsets o;
    size_t quiet = 0;
    for (; o.cap < cap.size(); ++o.cap) {
        if (std::fabs(cap[o.cap]) >= 1e-4f && quiet >= quietBefore)
            break;
        quiet = std::fabs(cap[o.cap]) < 1e-4f ? quiet + 1 : 0;
    }
    while (o.ref < ref.size() && std::fabs(ref[o.ref]) < 1e-4f)
        ++o.ref;
    o.ok = o.cap < cap.size() && o.ref < ref.size();
    return o;
}

// Where the reference lines up with the capture: the reference frame that
// matches capture frame at, searched over the reference's first seconds.
bool align(const std::vector<float>& cap, size_t at, const std::vector<float>& ref, size_t* refAt)
{
    constexpr size_t kProbe = 1024;
    if (at + kProbe > cap.size())
        return false;
    double best = 1e30;
    const size_t last = std::min(ref.size() - kProbe, size_t(kRate) * 3);
    for (size_t r = 0; r < last; ++r) {
        double err = 0;
        for (size_t k = 0; k < kProbe && err < best; ++k)
            err += std::fabs(cap[at + k] - ref[r + k]);
        if (err < best) {
            best = err;
            *refAt = r;
        }
    }
    return best / kProbe < kTolerance;
}

// The first capture sample from capFrom on that differs from gain times the
// reference (capture frame refAt <-> reference frame refAt's partner). With
// skipGap, a silent gap of a dropped period is stepped over (and the reference
// shifted by it) and the change looked for behind it.
Found firstChange(const std::vector<float>& cap, size_t capFrom, const std::vector<float>& ref, size_t refFrom,
                  float gain, bool skipGap)
{
    Found f;
    size_t shift = 0;
    for (size_t i = capFrom; i < cap.size(); ++i) {
        const size_t r = refFrom + (i - capFrom) - shift;
        if (r >= ref.size()) {
            f.why = "no change within the reference";
            return f;
        }
        if (std::fabs(cap[i] - gain * ref[r]) <= kTolerance)
            continue;
        size_t run = 0;
        while (i + run < cap.size() && std::fabs(cap[i + run]) < 1e-6f)
            ++run;
        if (run >= 64 && skipGap) {
            {
                ++f.gap;
                shift += run;
                i += run - 1;
                continue;
            }
        }
        f.ok = true;
        f.change = i;
        return f;
    }
    f.why = "no change found";
    return f;
}

// Where the new song is first heard at gain after capture frame from: the
// first frame from which the capture follows the song's first half second
// (a server may drop the very first frames of a restarted stream).
Found songRestart(const std::vector<float>& cap, size_t from, const std::vector<float>& ref, size_t refOnset,
                  float gain)
{
    constexpr size_t kProbe = 512;
    const size_t lastRef = std::min(ref.size(), refOnset + size_t(kRate) / 2);
    Found f;
    for (size_t i = from; i + kProbe <= cap.size(); ++i) {
        if (std::fabs(cap[i]) < 1e-4f)
            continue;
        for (size_t r = refOnset; r + kProbe <= lastRef; ++r) {
            size_t k = 0;
            while (k < kProbe && std::fabs(cap[i + k] - gain * ref[r + k]) <= kTolerance)
                ++k;
            if (k == kProbe) {
                f.ok = true;
                f.change = i;
                return f;
            }
        }
    }
    f.why = "the new song was not heard";
    return f;
}

// How long to listen after the call: a song change may take seconds on a slow output.
double listenSeconds(const Change& c) { return c.song ? 3.0 : 0.6; }

// ---- JACK: a capture client that knows the frame time of every sample ----

struct JackTap {
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    std::vector<float> buf;
    std::atomic<size_t> frames{0};
    std::atomic<bool> recording{false};
    std::atomic<jack_nframes_t> firstTime{0};
    std::atomic<bool> contiguous{true};
    jack_nframes_t nextTime = 0;

    static int process(jack_nframes_t n, void* self)
    {
        auto* t = static_cast<JackTap*>(self);
        if (!t->recording.load(std::memory_order_acquire))
            return 0;
        const jack_nframes_t now = jack_last_frame_time(t->client);
        const size_t at = t->frames.load(std::memory_order_relaxed);
        if (at == 0)
            t->firstTime.store(now, std::memory_order_relaxed);
        else if (now != t->nextTime)
            t->contiguous.store(false, std::memory_order_relaxed);
        t->nextTime = now + n;
        const auto* src = static_cast<const float*>(jack_port_get_buffer(t->in, n));
        const size_t room = t->buf.size() - at;
        const size_t take = std::min<size_t>(room, n);
        std::copy(src, src + take, t->buf.begin() + ptrdiff_t(at));
        t->frames.store(at + take, std::memory_order_release);
        return 0;
    }
};

struct Trial {
    bool ok = false;
    double ms = 0;
    size_t gap = 0;
    std::string why;
};

Trial jackTrial(JackTap& tap, const std::string& id, const std::string& song, const Change& c,
                const std::vector<float>& ref, double playbackLatencyFrames)
{
    Trial t;
    sorvane_engine* e = sorvane_create();
    sorvane_set_stretch_quality(e, g_quality);
    char err[256] = "";
    if (sorvane_set_output(e, SORVANE_OUT_ASIO, id.c_str(), 0, 1, err, sizeof err) != SORVANE_OK
        || sorvane_open_path(e, song.c_str(), err, sizeof err) != SORVANE_OK) {
        t.why = err;
        sorvane_destroy(e);
        return t;
    }
    // Feed the tap from whatever plays into the first playback port.
    jack_port_t* sys = jack_port_by_name(tap.client, "system:playback_1");
    if (const char** list = sys ? jack_port_get_all_connections(tap.client, sys) : nullptr) {
        for (const char** p = list; *p; ++p)
            jack_connect(tap.client, *p, jack_port_name(tap.in));
        jack_free(const_cast<char**>(list));
    }
    tap.frames = 0;
    tap.contiguous = true;
    tap.recording = true;
    waitFor([&] { return tap.frames.load() > 0; }, 2);
    sorvane_play(e);
    waitFor([&] { return sorvane_position_ms(e) >= 1000; }, 5);
    sorvane_poll(e);
    const jack_nframes_t called = jack_frame_time(tap.client);
    c.apply(e);
    waitFor([&] { return false; }, listenSeconds(c));
    tap.recording = false;
    sorvane_destroy(e);
    const size_t n = tap.frames.load();
    const std::vector<float> cap(tap.buf.begin(), tap.buf.begin() + ptrdiff_t(n));
    if (!tap.contiguous) {
        t.why = "the capture skipped cycles";
        return t;
    }
    const Onsets o = onsets(cap, ref);
    if (!o.ok) {
        t.why = "no sound";
        return t;
    }
    Found f = firstChange(cap, o.cap, ref, o.ref, 1.0f, c.pitch);
    if (f.ok && c.song)
        f = songRestart(cap, f.change, ref, o.ref, 1.0f);
    if (!f.ok) {
        t.why = f.why;
        return t;
    }
    const double at = double(tap.firstTime.load()) + double(f.change) + playbackLatencyFrames;
    t.ok = true;
    t.ms = (at - double(int64_t(called))) * 1000.0 / kRate;
    t.gap = f.gap;
    return t;
}

// ---- PulseAudio: the default sink's monitor, timed from a volume step ----

Trial pulseTrial(const std::string& sink, const std::string& song, const Change& c, const std::vector<float>& ref)
{
    Trial t;
    servers::MonitorRecorder rec;
    if (!rec.start(sink, kRate)) {
        t.why = "no monitor";
        return t;
    }
    sorvane_engine* e = sorvane_create();
    sorvane_set_stretch_quality(e, g_quality);
    char err[256] = "";
    if (sorvane_open_path(e, song.c_str(), err, sizeof err) != SORVANE_OK) {
        t.why = err;
        sorvane_destroy(e);
        return t;
    }
    sorvane_play(e);
    waitFor([&] { return sorvane_position_ms(e) >= 1000; }, 5);
    sorvane_poll(e);
    const double queued = double(sorvane_testing::queuedFrames(e));
    const auto volumeAt = std::chrono::steady_clock::now();
    sorvane_set_volume(e, 50);
    waitFor([&] { return false; }, 0.3);
    const auto calledAt = std::chrono::steady_clock::now();
    const bool volumeOnly = c.name == changes().front().name;
    if (!volumeOnly)
        c.apply(e);
    waitFor([&] { return false; }, listenSeconds(c));
    sorvane_destroy(e);
    const std::vector<float> all = rec.stop();
    std::vector<float> cap(all.size() / 2);
    for (size_t i = 0; i < cap.size(); ++i)
        cap[i] = all[2 * i];
    // Lined up a little after the song's first sound (what the monitor held
    // from before, and the stream's first periods, are passed over).
    size_t loud = 0;
    while (loud < cap.size() && std::fabs(cap[loud]) < 0.05f)
        ++loud;
    Onsets o;
    o.cap = loud + size_t(kRate) / 4;
    if (!align(cap, o.cap, ref, &o.ref)) {
        t.why = "capture does not line up with the song";
        return t;
    }
    const Found v = firstChange(cap, o.cap, ref, o.ref, 1.0f, false);
    if (!v.ok) {
        t.why = "volume step not found";
        return t;
    }
    // The volume step's own latency: what the server reported queued, plus the period it arrived in.
    const double volumeMs = queued * 1000.0 / kRate;
    if (volumeOnly) {
        t.ok = true;
        t.ms = volumeMs;
        return t;
    }
    // Past the step, the output is the reference at half gain.
    const size_t from = v.change + 2048;
    Found f = firstChange(cap, from, ref, o.ref + (from - o.cap), 0.5f, c.pitch);
    if (f.ok && c.song) {
        size_t onset = 0;
        while (onset < ref.size() && std::fabs(ref[onset]) < 1e-4f)
            ++onset;
        f = songRestart(cap, f.change, ref, onset, 0.5f);
    }
    if (!f.ok) {
        t.why = f.why;
        return t;
    }
    const double sinceStepMs = double(f.change - v.change) * 1000.0 / kRate;
    const double wallMs = std::chrono::duration<double, std::milli>(calledAt - volumeAt).count();
    t.ok = true;
    t.ms = volumeMs + sinceStepMs - wallMs;
    t.gap = f.gap;
    return t;
}

void report(const char* output, const Change& c, const std::vector<Trial>& trials, double referenceMs)
{
    std::vector<double> ms;
    size_t gaps = 0;
    std::string why;
    for (const Trial& t : trials) {
        if (t.ok)
            ms.push_back(t.ms);
        else
            why = t.why;
        gaps += t.ok && t.gap > 0;
    }
    if (ms.empty()) {
        std::printf("  %-8s %-20s no result (%s)\n", output, c.name, why.c_str());
        return;
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], worst = ms.back();
    std::printf("  %-8s %-20s median %6.1f ms, worst %6.1f ms (%5.0f frames); %.2fx the volume change%s\n", output,
                c.name, median, worst, worst * kRate / 1000.0, referenceMs > 0 ? worst / referenceMs : 0.0,
                gaps ? "; a period dropped at the call in some trials, the new pitch timed behind it" : "");
}

} // namespace

int main(int argc, char** argv)
{
    const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2 && std::string(argv[2]) == "high")
        g_quality = SORVANE_STRETCH_HIGH;
    const std::string container = argc > 3 ? std::string(argv[3]) : std::string("wav");
    if (!servers::pulseAvailable() || !servers::jackAvailable()) {
        std::fprintf(stderr, "run through scripts/with-servers (needs its PulseAudio and JACK servers)\n");
        return 2;
    }
    fx::Progression p;
    p.degrees = {1, 6, 4, 5};
    p.secondsPerChord = 1.0;
    p.repeats = 3;
    p.instrument = 1;
    p.rate = kRate;
    const std::string song = fx::progression("latency_song." + container, p);
    g_song = song;
    const std::vector<float> ref = referenceOutput(song, 8.0);
    if (song.empty() || ref.empty())
        return 1;

    const char* server = std::getenv("JACK_DEFAULT_SERVER");
    const std::string id = std::string("jack:") + server;
    JackTap tap;
    jack_status_t status{};
    tap.client = jack_client_open("latency_tap", jack_options_t(JackNoStartServer | JackServerName), &status, server);
    if (!tap.client)
        return 1;
    tap.in = jack_port_register(tap.client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    tap.buf.assign(size_t(kRate) * 10, 0.0f);
    jack_set_process_callback(tap.client, &JackTap::process, &tap);
    jack_activate(tap.client);
    const double period = jack_get_buffer_size(tap.client);
    jack_latency_range_t range{};
    if (jack_port_t* sys = jack_port_by_name(tap.client, "system:playback_1"))
        jack_port_get_latency_range(sys, JackPlaybackLatency, &range);
    const double jackRate = jack_get_sample_rate(tap.client);
    const std::string sink = servers::defaultSink();

    std::printf("control to first changed sample, %d trials each; song at %d Hz (%s); %s stretch\n", trials, kRate,
                container.c_str(), g_quality == SORVANE_STRETCH_HIGH ? "high" : "standard");
    std::printf("JACK %.0f Hz, %.0f-frame periods (%.1f ms), playback port latency %u frames (counted in)\n",
                jackRate, period, period * 1000.0 / jackRate, range.max);
    double jackRef = 0;
    for (const Change& c : changes()) {
        std::vector<Trial> results;
        for (int i = 0; i < trials; ++i)
            results.push_back(jackTrial(tap, id, song, c, ref, double(range.max)));
        if (&c == &changes().front()) {
            for (const Trial& t : results)
                jackRef = std::max(jackRef, t.ok ? t.ms : 0.0);
        }
        report("JACK", c, results, jackRef);
    }
    std::printf("  (target <= 100 ms; a period is %.1f ms)\n", period * 1000.0 / jackRate);
    jack_client_close(tap.client);

    std::printf("PulseAudio, sink %s, 50 ms target latency (the volume row: the server's reported queue at the call)\n",
                sink.c_str());
    double pulseRef = 0;
    for (const Change& c : changes()) {
        std::vector<Trial> results;
        for (int i = 0; i < trials; ++i)
            results.push_back(pulseTrial(sink, song, c, ref));
        if (&c == &changes().front()) {
            for (const Trial& t : results)
                pulseRef = std::max(pulseRef, t.ok ? t.ms : 0.0);
        }
        report("Pulse", c, results, pulseRef);
    }
    std::printf("  (target <= 150 ms)\n");
    return 0;
}
