/*
 * Test helpers for the sound servers the test script started: loading and unloading PulseAudio
 * modules, reading and setting the default sink, recording a sink's monitor, and capturing what is
 * played to JACK ports. Each Pulse function opens a fresh Pulse connection on a threaded main
 * loop, takes its lock, issues one operation and waits with a bound, so a vanished server yields a
 * failure value instead of a hang. MonitorRecorder and JackCapture keep their state in an Impl
 * that each start() replaces. Their callbacks append samples under a mutex or through atomics, and
 * stop() closes the stream or client before handing the data over.
 */
#include "sound_servers.h"

#include <jack/jack.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace servers {
namespace {

// Only the servers scripts/with-servers started: never a user's own.
bool privateServers()
{
    // Nothing in this file connects unless SORVANE_PRIVATE_SERVERS is exactly "1".
    const char* v = std::getenv("SORVANE_PRIVATE_SERVERS");
    return v && std::strcmp(v, "1") == 0;
}

// 5 s in microseconds, the bound on every wait on a Pulse loop.
constexpr pa_usec_t kPulseTimeoutUs = 5 * 1000 * 1000;

// One connection to the PulseAudio server on its own threaded main loop. Every
// wait is bounded, so a server that went away fails a call instead of hanging it.
class Pulse {
public:
    // On any failure the object stays not ready, and every function that uses it returns its
    // failure value. The state callback signals the loop, so the wait wakes at each state change.
    // The wait ends at READY or at a failed state, and ready_ requires READY. started_ is set
    // before the wait so that the destructor stops the loop thread.
    Pulse()
    {
        if (!privateServers())
            return;
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return;
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sorvane-tests");
        if (!ctx_)
            return;
        pa_context_set_state_callback(ctx_, &Pulse::signal, loop_);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        if (pa_threaded_mainloop_start(loop_) < 0)
            return;
        started_ = true;
        Lock lock(*this);
        ready_ = waitUnlocked([this] {
            const pa_context_state_t s = pa_context_get_state(ctx_);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        }) && pa_context_get_state(ctx_) == PA_CONTEXT_READY;
    }

    ~Pulse()
    {
        // The loop thread is stopped before the context is disconnected and released, so no
        // callback runs during teardown. Stopping needs the lock to be free, so every caller
        // declares its Lock after the Pulse, and the Lock is destroyed first.
        if (started_)
            pa_threaded_mainloop_stop(loop_);
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (loop_)
            pa_threaded_mainloop_free(loop_);
    }

    Pulse(const Pulse&) = delete;
    Pulse& operator=(const Pulse&) = delete;

    bool ready() const { return ready_; }
    pa_context* ctx() const { return ctx_; }
    pa_threaded_mainloop* loop() const { return loop_; }

    // Holds the loop lock for its lifetime; every context call and wait in this file runs under
    // it.
    struct Lock {
        explicit Lock(Pulse& p) : p_(p) { pa_threaded_mainloop_lock(p_.loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(p_.loop_); }
        Pulse& p_;
    };

    // Caller holds the loop lock; waits for done() with the timeout.
    template <class Done>
    bool waitUnlocked(Done done)
    {
        // Each round arms a 50 ms timer on the context and waits on the loop, which releases the
        // lock while it waits. A callback's signal or the timer wakes it; the timer is then freed
        // and done() is checked again. Returns false once 5 s pass without done().
        const pa_usec_t until = pa_rtclock_now() + kPulseTimeoutUs;
        while (!done()) {
            if (pa_rtclock_now() >= until)
                return false;
            // Woken by callbacks or by the timer, so the timeout is checked regularly.
            pa_time_event* t = pa_context_rttime_new(ctx_, pa_rtclock_now() + 50 * 1000, &Pulse::timer, loop_);
            pa_threaded_mainloop_wait(loop_);
            if (t)
                pa_threaded_mainloop_get_api(loop_)->time_free(t);
        }
        return true;
    }

    // Runs an operation to its end; false when it did not finish in time.
    bool finish(pa_operation* op)
    {
        // A null operation, meaning the request could not be sent, counts as a failure. A
        // timed-out operation is cancelled so its callback no longer writes into the caller's
        // result. The reference is released in both cases.
        if (!op)
            return false;
        const bool ok = waitUnlocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        if (!ok)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return ok;
    }

    // Both callbacks only signal the loop, so waitUnlocked checks its condition again.
    static void signal(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void timer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    bool started_ = false;
    bool ready_ = false;
};

// Filled by the operation callbacks. The defaults, an invalid index and false, are what the caller
// sees when the callback never ran.
struct IndexResult {
    pa_threaded_mainloop* loop;
    uint32_t index = PA_INVALID_INDEX;
};
struct SuccessResult {
    pa_threaded_mainloop* loop;
    bool ok = false;
};

void onIndex(pa_context*, uint32_t idx, void* u)
{
    auto* r = static_cast<IndexResult*>(u);
    r->index = idx;
    pa_threaded_mainloop_signal(r->loop, 0);
}

void onSuccess(pa_context*, int success, void* u)
{
    auto* r = static_cast<SuccessResult*>(u);
    r->ok = success != 0;
    pa_threaded_mainloop_signal(r->loop, 0);
}

// Module arguments take quoted values; quotes and backslashes in a name would
// end them early, so they are replaced.
std::string quoteSafe(std::string s)
{
    for (char& c : s)
        if (c == '"' || c == '\'' || c == '\\')
            c = '_';
    return s;
}

// Returns the index of the loaded module, or -1 when the connection is not ready, the request did
// not finish in time, or the server answered PA_INVALID_INDEX.
int loadModule(const char* module, const std::string& args)
{
    Pulse p;
    if (!p.ready())
        return -1;
    Pulse::Lock lock(p);
    IndexResult r{p.loop()};
    if (!p.finish(pa_context_load_module(p.ctx(), module, args.c_str(), &onIndex, &r)))
        return -1;
    return r.index == PA_INVALID_INDEX ? -1 : int(r.index);
}

} // namespace

bool pulseAvailable()
{
    Pulse p;
    return p.ready();
}

int addNullSink(const std::string& name, const std::string& description, int rate)
{
    // Example: name a"b, description Out and rate 44100 give sink_name="a_b" rate=44100
    // sink_properties="device.description='Out'". The returned index is what removeModule takes.
    return loadModule("module-null-sink", "sink_name=\"" + quoteSafe(name) + "\" rate=" + std::to_string(rate) +
                                              " sink_properties=\"device.description='" + quoteSafe(description) +
                                              "'\"");
}

int addNullSource(const std::string& name)
{
    // module-null-source is tried first, and the null sink is used only when that load returns -1.
    const int module = loadModule("module-null-source", "source_name=\"" + quoteSafe(name) + "\"");
    if (module >= 0)
        return module;
    // PipeWire's PulseAudio service has no null source; its null sink makes one when told to be a source.
    return loadModule("module-null-sink", "sink_name=\"" + quoteSafe(name) + "\" sink_properties=media.class=Audio/Source/Virtual");
}

bool removeModule(int moduleIndex)
{
    // A negative index, the failure value of the add functions, is rejected without connecting.
    // The result is true only when the unload finished and the server reported success.
    if (moduleIndex < 0)
        return false;
    Pulse p;
    if (!p.ready())
        return false;
    Pulse::Lock lock(p);
    SuccessResult r{p.loop()};
    return p.finish(pa_context_unload_module(p.ctx(), uint32_t(moduleIndex), &onSuccess, &r)) && r.ok;
}

bool setDefaultSink(const std::string& name)
{
    {
        // The request runs on its own connection, closed at the end of this block. defaultSink()
        // then opens a new connection on each check, every 10 ms, until the name matches or 5 s
        // pass.
        Pulse p;
        if (!p.ready())
            return false;
        Pulse::Lock lock(p);
        SuccessResult r{p.loop()};
        if (!p.finish(pa_context_set_default_sink(p.ctx(), name.c_str(), &onSuccess, &r)) || !r.ok)
            return false;
    }
    // PipeWire's service only records the wish; its session manager makes the
    // sink the default a moment later (PulseAudio at once).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (defaultSink() != name) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

namespace {

// One field of the server's description.
std::string serverInfo(std::string (*field)(const pa_server_info&))
{
    // field extracts the string inside the callback, the only place the info is valid. The result
    // is empty when the connection is not ready, the request failed or timed out, or no info came;
    // such a result cannot be told apart from an empty field.
    Pulse p;
    if (!p.ready())
        return {};
    Pulse::Lock lock(p);
    struct Result {
        pa_threaded_mainloop* loop;
        std::string (*field)(const pa_server_info&);
        std::string value;
    } r{p.loop(), field, {}};
    // The lambda captures nothing, so it converts to the plain function pointer the C API takes.
    auto cb = [](pa_context*, const pa_server_info* info, void* u) {
        auto* res = static_cast<Result*>(u);
        if (info)
            res->value = res->field(*info);
        pa_threaded_mainloop_signal(res->loop, 0);
    };
    p.finish(pa_context_get_server_info(p.ctx(), cb, &r));
    return r.value;
}

} // namespace

std::string defaultSink()
{
    return serverInfo([](const pa_server_info& i) { return std::string(i.default_sink_name ? i.default_sink_name : ""); });
}

std::string serverName()
{
    return serverInfo([](const pa_server_info& i) { return std::string(i.server_name ? i.server_name : ""); });
}

// ---- MonitorRecorder ----

struct MonitorRecorder::Impl {
    // Each recorder owns its own connection. data holds interleaved stereo float samples, and
    // mutex guards it between the loop thread and the test's thread.
    Pulse pulse;
    pa_stream* stream = nullptr;
    mutable std::mutex mutex;
    std::vector<float> data;

    // Runs on the main loop's thread.
    static void onRead(pa_stream* s, size_t, void* u)
    {
        // Drains every fragment readable now, with a drop after each successful peek. A hole has
        // null bytes, and its length is stored as zeros. Example: n of 3840 bytes is 960 floats,
        // that is 480 stereo frames.
        auto* self = static_cast<Impl*>(u);
        const void* bytes = nullptr;
        size_t n = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &bytes, &n) < 0 || n == 0)
                break;
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                const size_t count = n / sizeof(float);
                if (bytes) {
                    const auto* f = static_cast<const float*>(bytes);
                    self->data.insert(self->data.end(), f, f + count);
                } else {
                    self->data.insert(self->data.end(), count, 0.0f); // a hole reads as silence
                }
            }
            pa_stream_drop(s);
        }
    }
    // Wakes the wait in start() at each stream state change.
    static void onState(pa_stream*, void* u) { pa_threaded_mainloop_signal(static_cast<Impl*>(u)->pulse.loop(), 0); }

    // Under the loop lock, both callbacks are detached before the disconnect, so no further read
    // arrives; data is kept for stop(). A second call does nothing, because stream is null by
    // then.
    void close()
    {
        if (!stream)
            return;
        Pulse::Lock lock(pulse);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

MonitorRecorder::MonitorRecorder() : impl_(nullptr) {}

MonitorRecorder::~MonitorRecorder()
{
    if (impl_)
        impl_->close();
    delete impl_;
}

// Discards any earlier recording together with its connection, then records 2-channel float32 at
// rate from the monitor source of sinkName. The result is true only when the stream reached READY
// within the wait. After a failure the Impl stays, so stop() still returns whatever was stored.
bool MonitorRecorder::start(const std::string& sinkName, int rate, Fragments fragments)
{
    if (impl_) {
        impl_->close();
        delete impl_;
    }
    impl_ = new Impl;
    Impl& m = *impl_;
    if (!m.pulse.ready())
        return false;
    // Space for 30 s of stereo samples, so shorter recordings do not grow the vector on the loop
    // thread.
    m.data.reserve(size_t(rate) * 2 * 30);
    Pulse::Lock lock(m.pulse);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(rate), 2};
    m.stream = pa_stream_new(m.pulse.ctx(), "sorvane-test-monitor", &spec, nullptr);
    if (!m.stream)
        return false;
    pa_stream_set_read_callback(m.stream, &Impl::onRead, &m);
    pa_stream_set_state_callback(m.stream, &Impl::onState, &m);
    // Small fragments, so that what was played a moment ago has arrived by stop().
    pa_buffer_attr attr;
    // Filling with 0xff sets every field to the all-ones value, which asks for the server's
    // default; only fragsize is changed. Example: 10 ms at 48000 Hz in stereo float is 480 frames
    // of 8 bytes, 3840 bytes.
    std::memset(&attr, 0xff, sizeof attr);
    const bool small = fragments == Fragments::Small;
    if (small)
        attr.fragsize = uint32_t(pa_usec_to_bytes(10 * 1000, &spec));
    const std::string monitor = sinkName + ".monitor";
    // PA_STREAM_DONT_MOVE keeps the stream on this monitor. ADJUST_LATENCY is requested only
    // together with the small fragments.
    if (pa_stream_connect_record(m.stream, monitor.c_str(), small ? &attr : nullptr,
                                 pa_stream_flags_t((small ? PA_STREAM_ADJUST_LATENCY : 0) | PA_STREAM_DONT_MOVE)) < 0)
        return false;
    pa_stream* s = m.stream;
    // The wait's own result is ignored; the stream state after it decides.
    m.pulse.waitUnlocked([s] {
        const pa_stream_state_t st = pa_stream_get_state(s);
        return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
    });
    return pa_stream_get_state(s) == PA_STREAM_READY;
}

std::vector<float> MonitorRecorder::stop()
{
    if (!impl_)
        return {};
    // Closing first ensures no read callback appends while the data is moved out.
    impl_->close();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::move(impl_->data);
}

// Counts stereo frames, half the stored samples. It can be called during a recording, because it
// takes the mutex the read callback uses.
size_t MonitorRecorder::frames() const
{
    if (!impl_)
        return 0;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->data.size() / 2;
}

std::vector<float> MonitorRecorder::snapshot() const
{
    // Copies everything recorded so far without stopping.
    if (!impl_)
        return {};
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->data;
}

// ---- JACK ----

namespace {

jack_client_t* openJack(const char* name)
{
    // Returns null outside private servers; otherwise it opens a client on the default server
    // without starting one.
    if (!privateServers())
        return nullptr;
    jack_status_t status{};
    return jack_client_open(name, JackNoStartServer, &status);
}

} // namespace

bool jackAvailable()
{
    jack_client_t* c = openJack("sorvane-test-probe");
    if (!c)
        return false;
    jack_client_close(c);
    return true;
}

// JACK cannot connect one input port to another, so the capture listens to the
// outputs that feed each watched playback port: a watcher thread mirrors those
// connections onto the capture's own inputs whenever the graph changes.
struct JackCapture::Impl {
    jack_client_t* client = nullptr;
    // watched[c] is mirrored onto inputs[c] and recorded into buffers[c], so these hold one entry
    // per playback port.
    std::vector<std::string> watched;
    std::vector<jack_port_t*> inputs;
    std::vector<std::vector<float>> buffers; // preallocated; the process callback only copies
    // Frames stored, the same count for every channel. It is stored with release after the copies,
    // so a reader that loads it with acquire sees those samples.
    std::atomic<size_t> written{0};
    std::atomic<int> xruns{0};
    // Only the first 64 xruns get a mark; xruns keeps counting past that.
    static constexpr int kMarks = 64;
    std::atomic<size_t> marks[kMarks] = {};
    size_t capacity = 0;
    int rate = 0;

    std::thread watcher;
    std::mutex mutex;
    std::condition_variable wake;
    // Starts true, so the watcher mirrors once as soon as it runs.
    bool graphChanged = true;
    bool quit = false;

    // Audio thread: copies each input into its buffer, drops what does not fit.
    static int process(jack_nframes_t n, void* u)
    {
        auto* self = static_cast<Impl*>(u);
        const size_t at = self->written.load(std::memory_order_relaxed);
        // Example: capacity 4800, at 4700 and n 256 give take 100. Every later call gets 0 and
        // returns at once, and the buffers are never resized here.
        const size_t take = std::min<size_t>(n, self->capacity - at);
        if (take == 0)
            return 0;
        for (size_t c = 0; c < self->inputs.size(); ++c) {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->inputs[c], n));
            std::memcpy(self->buffers[c].data() + at, in, take * sizeof(float));
        }
        self->written.store(at + take, std::memory_order_release);
        return 0;
    }

    static int onXrun(void* u)
    {
        auto* self = static_cast<Impl*>(u);
        const int i = self->xruns.fetch_add(1, std::memory_order_relaxed);
        // Each mark is the number of frames written when that xrun was reported.
        if (i < kMarks)
            self->marks[i].store(self->written.load(std::memory_order_acquire), std::memory_order_relaxed);
        return 0;
    }

    // Notification thread: no JACK requests allowed here, so only wake the watcher.
    static void graphCallback(jack_port_id_t, jack_port_id_t, int, void* u)
    {
        // Only sets the flag and notifies; the watcher thread makes the JACK requests.
        auto* self = static_cast<Impl*>(u);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->graphChanged = true;
        }
        self->wake.notify_one();
    }

    // Names of the ports connected to port; JACK's list is freed with jack_free.
    static std::set<std::string> connections(jack_client_t* client, jack_port_t* port)
    {
        std::set<std::string> out;
        if (const char** list = jack_port_get_all_connections(client, port)) {
            for (const char** p = list; *p; ++p)
                out.insert(*p);
            jack_free(const_cast<char**>(list));
        }
        return out;
    }

    void mirror()
    {
        // For each watched port that exists, connects to inputs[c] every source that feeds it,
        // except ports whose name starts with this client's name. It also disconnects sources that
        // no longer feed it. These changes alter the graph and trigger graphCallback, and the next
        // round finds nothing left to do.
        for (size_t c = 0; c < watched.size(); ++c) {
            jack_port_t* target = jack_port_by_name(client, watched[c].c_str());
            if (!target)
                continue;
            const std::set<std::string> feeds = connections(client, target);
            const std::set<std::string> mine = connections(client, inputs[c]);
            const char* me = jack_port_name(inputs[c]);
            for (const auto& src : feeds)
                if (!mine.count(src) && src.rfind(std::string(jack_get_client_name(client)) + ":", 0) != 0)
                    jack_connect(client, src.c_str(), me);
            for (const auto& src : mine)
                if (!feeds.count(src))
                    jack_disconnect(client, src.c_str(), me);
        }
    }

    void watch()
    {
        // mirror() runs with the mutex released, so graphCallback is not held up. A 50 ms timeout
        // without a notification also reaches mirror(), so mirroring repeats at that interval
        // anyway.
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return graphChanged || quit; });
            if (quit)
                break;
            graphChanged = false;
            lock.unlock();
            mirror();
            lock.lock();
        }
    }

    void close()
    {
        // The watcher is joined before the client closes, so mirror() sends no request on a
        // closing client. After jack_deactivate no process callback runs, so the buffers can be
        // taken.
        if (watcher.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                quit = true;
            }
            wake.notify_one();
            watcher.join();
        }
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
            client = nullptr;
        }
    }
};

JackCapture::JackCapture() : impl_(nullptr) {}

JackCapture::~JackCapture()
{
    if (impl_)
        impl_->close();
    delete impl_;
}

// Replaces any earlier capture. Registers in_1 to in_N, one per playback port, each with a buffer
// of capacity frames; maxSeconds is at least 0.1 s. Example: 2 s at 48000 Hz gives 96000 frames a
// channel. On failure the Impl stays, and stop() returns empty channels.
bool JackCapture::start(const std::vector<std::string>& playbackPorts, double maxSeconds)
{
    if (impl_) {
        impl_->close();
        delete impl_;
    }
    impl_ = new Impl;
    Impl& j = *impl_;
    j.client = openJack("sorvane-test-capture");
    if (!j.client || playbackPorts.empty())
        return false;
    j.watched = playbackPorts;
    j.rate = int(jack_get_sample_rate(j.client));
    j.capacity = size_t(std::max(0.1, maxSeconds) * j.rate);
    for (size_t c = 0; c < playbackPorts.size(); ++c) {
        const std::string name = "in_" + std::to_string(c + 1);
        jack_port_t* port = jack_port_register(j.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        if (!port)
            return false;
        j.inputs.push_back(port);
        j.buffers.emplace_back(j.capacity, 0.0f);
    }
    jack_set_process_callback(j.client, &Impl::process, &j);
    jack_set_port_connect_callback(j.client, &Impl::graphCallback, &j);
    jack_set_xrun_callback(j.client, &Impl::onXrun, &j);
    if (jack_activate(j.client) != 0)
        return false;
    // Runs after activation, so that connections can be made.
    j.mirror(); // what already feeds the ports is captured from now on
    // The thread holds a reference to the Impl, which stays in place until close() joins it.
    j.watcher = std::thread([&j] { j.watch(); });
    return true;
}

std::vector<std::vector<float>> JackCapture::stop()
{
    if (!impl_)
        return {};
    impl_->close();
    // After close() nothing writes any more, so n is final, and every channel is cut to n frames.
    // The Impl stays, so frames() and xrunFrames() still answer.
    const size_t n = impl_->written.load(std::memory_order_acquire);
    std::vector<std::vector<float>> out = std::move(impl_->buffers);
    for (auto& b : out)
        b.resize(n);
    return out;
}

size_t JackCapture::frames() const
{
    return impl_ ? impl_->written.load(std::memory_order_acquire) : 0;
}

int JackCapture::xruns() const
{
    return impl_ ? impl_->xruns.load() : 0;
}

std::vector<size_t> JackCapture::xrunFrames() const
{
    std::vector<size_t> out;
    if (!impl_)
        return out;
    // One mark per xrun, at most 64.
    const int n = std::min(impl_->xruns.load(), Impl::kMarks);
    for (int i = 0; i < n; ++i)
        out.push_back(impl_->marks[i].load());
    return out;
}

int JackCapture::sampleRate() const
{
    // The JACK server's rate, read at start(); 0 before any start.
    return impl_ ? impl_->rate : 0;
}

} // namespace servers
