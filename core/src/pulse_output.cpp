/*
 * Drives one playback stream over libpulse and hands each of the server's write requests to the
 * period callback. init connects a context and a corked stream on a private threaded mainloop,
 * start uncorks it after filling the buffer, stop corks and flushes it, and uninit tears
 * everything down so init can run again. Every server round trip runs under the mainloop lock
 * through waitLocked, which sleeps on the mainloop's condition until a predicate holds or a timer
 * fires. The state callbacks wake those waits and, once live_ is set, report a server-side end
 * through the shared dead-output flag, while the sink in use is published to the sink registry.
 */
#include "pulse_output.h"

#include "output_guard.h"
#include "pulse_sinks.h"

#include <pulse/pulseaudio.h>

#include <cstring>

namespace {

// Bound for a single cork or flush; the longer kWaitTimeoutMs covers connecting the context and
// the stream.
constexpr int kOperationTimeoutMs = 1000;

// Shared between a waiting thread and the mainloop thread; fired is only touched with the mainloop
// lock held, because the wait releases it while sleeping.
struct WaitTimer {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void onWaitTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* t = static_cast<WaitTimer*>(userdata);
    t->fired = true;
    // Wakes the waiter so it sees the timeout even if no other callback fires.
    pa_threaded_mainloop_signal(t->loop, 0);
}

bool contextGood(pa_context* c) { return c && PA_CONTEXT_IS_GOOD(pa_context_get_state(c)); }
bool streamGood(pa_stream* s) { return s && PA_STREAM_IS_GOOD(pa_stream_get_state(s)); }

} // namespace

PulseOutput::~PulseOutput() { uninit(); }

// Checks pred first so an already-met condition needs no timer; after each wakeup, from any
// callback's signal, it checks again, and returns the last pred value, so false means the time ran
// out.
template <class Pred> bool PulseOutput::waitLocked(Pred pred, int timeoutMs)
{
    if (pred())
        return true;
    WaitTimer timer{loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    struct timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* ev = api->time_new(api, &tv, onWaitTimer, &timer);
    bool ok = false;
    while (!(ok = pred()) && !timer.fired)
        pa_threaded_mainloop_wait(loop_);
    // Freed before returning, so the timer callback can never write to the stack WaitTimer
    // afterwards.
    api->time_free(ev);
    return ok;
}

void PulseOutput::onContextState(pa_context* c, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    // The server went away under a live stream.
    if (out->live_ && !contextGood(c))
        sorvane_pulse_mark_output_dead();
    pa_threaded_mainloop_signal(out->loop_, 0);
}

void PulseOutput::onStreamState(pa_stream* s, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    // The server ended the stream: its sink was removed or failed, or the server is gone.
    if (out->live_ && !streamGood(s))
        sorvane_pulse_mark_output_dead();
    pa_threaded_mainloop_signal(out->loop_, 0);
}

void PulseOutput::onMoved(pa_stream* s, void* self)
{
    // Only a stream that follows the default moves: the watch judges events by its new sink.
    sorvanePulsePublishSink(self, pa_stream_get_device_index(s), pa_stream_get_device_name(s), true);
}

void PulseOutput::onOperationDone(pa_stream*, int, void* self)
{
    pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0);
}

void PulseOutput::onWrite(pa_stream*, size_t nbytes, void* self)
{
    auto* out = static_cast<PulseOutput*>(self);
    // A corked stream still asks for data; it is left unanswered until start().
    if (out->started_.load())
        out->fill(nbytes);
}

// Runs with the mainloop lock held, from onWrite or from start.
void PulseOutput::fill(size_t nbytes)
{
    pa_usec_t usec = 0;
    int negative = 0;
    // Latency in microseconds becomes frames, rounded: 50000 us at 48000 Hz gives 2400 frames; a
    // negative or unknown latency is stored as 0.
    if (pa_stream_get_latency(stream_, &usec, &negative) == 0 && !negative)
        queuedFrames_.store(uint64_t(double(usec) * rate_ / 1e6 + 0.5), std::memory_order_relaxed);
    else
        queuedFrames_.store(0, std::memory_order_relaxed);

    // Stereo float32: 8 bytes per frame.
    constexpr size_t kFrameBytes = 2 * sizeof(float);
    while (nbytes >= kFrameBytes) {
        void* data = nullptr;
        size_t n = nbytes;
        // The server may offer a buffer smaller than asked; n comes back as its size and the loop
        // asks again for the rest.
        if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data)
            return;
        const size_t frames = n / kFrameBytes;
        // Less than one whole frame offered: the buffer is handed back unused rather than written
        // partly.
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        fn_(user_, static_cast<float*>(data), uint32_t(frames));
        // Writing the server's own buffer passes it without a copy; only whole frames are written.
        if (pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        nbytes -= frames * kFrameBytes;
    }
}

bool PulseOutput::runOperationLocked(pa_operation* op)
{
    if (!op)
        return false;
    // Also stops when the context fails, so a vanished server does not hold the caller for the
    // full timeout.
    waitLocked([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextGood(context_); },
               kOperationTimeoutMs);
    // Only DONE counts; a cancelled operation, or one still running at the timeout, returns false.
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// Needs the mainloop lock, since it reads context and stream state.
bool PulseOutput::connectedUnlocked() const
{
    return contextGood(context_) && stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

bool PulseOutput::init(uint32_t rate, const char* sinkName, PeriodFn fn, void* user)
{
    // A reused object starts from nothing; a bad rate or missing callback then leaves it
    // uninitialized.
    uninit();
    if (rate == 0 || rate > PA_RATE_MAX || !fn)
        return false;
    fn_ = fn;
    user_ = user;
    rate_ = rate;
    queuedFrames_ = 0;
    started_ = false;

    // The loop runs before connecting, so the state callbacks can wake the waits below.
    loop_ = pa_threaded_mainloop_new();
    if (!loop_)
        return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Sorvane播放器");
    if (!context_ || pa_threaded_mainloop_start(loop_) < 0) {
        uninit();
        return false;
    }

    pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, onContextState, this);
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0
              && waitLocked([&] { return pa_context_get_state(context_) == PA_CONTEXT_READY
                                         || !contextGood(context_); },
                            kWaitTimeoutMs)
              && pa_context_get_state(context_) == PA_CONTEXT_READY;
    // Each step runs only if the one before succeeded; the first failure falls through to uninit.
    if (ok) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream_ = pa_stream_new(context_, "播放", &spec, &map);
        ok = stream_ != nullptr;
        if (ok) {
            pa_stream_set_state_callback(stream_, onStreamState, this);
            pa_stream_set_write_callback(stream_, onWrite, this);
            pa_stream_set_moved_callback(stream_, onMoved, this);
            // A short queue keeps pause, seek and the position estimate close to what is heard.
            pa_buffer_attr attr;
            // maxlength and fragsize left to the server.
            attr.maxlength = uint32_t(-1);
            // At 48000 Hz, 0.05 s is 2400 frames, 19200 bytes.
            attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kTargetLatencySeconds * 1e6), &spec));
            // No prebuffering: playback starts with what start() wrote, and an
            // underrun under load does not stall the stream until a refill.
            attr.prebuf = 0;
            // The server asks for at least 10 ms at a time: 480 frames at 48000 Hz.
            attr.minreq = uint32_t(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &spec));
            attr.fragsize = uint32_t(-1);
            const bool pinned = sinkName && *sinkName;
            auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                                           | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING
                                           | (pinned ? PA_STREAM_DONT_MOVE : 0));
            // Unpinned streams pass no device, so the server picks its default and may move them
            // later (onMoved); corked, the stream makes no sound until start.
            ok = pa_stream_connect_playback(stream_, pinned ? sinkName : nullptr, &attr, flags, nullptr, nullptr) >= 0
                 && waitLocked([&] { return pa_stream_get_state(stream_) == PA_STREAM_READY
                                            || !streamGood(stream_) || !contextGood(context_); },
                               kWaitTimeoutMs)
                 && connectedUnlocked();
            if (ok) {
                // Set under the lock before publishing, so from here a failure of the stream or
                // context marks the output dead.
                live_ = true;
                sorvanePulsePublishSink(this, pa_stream_get_device_index(stream_), pa_stream_get_device_name(stream_),
                                        !pinned);
            }
        }
    }
    // Released before uninit, which takes the lock itself and must stop the loop without it.
    pa_threaded_mainloop_unlock(loop_);
    if (!ok)
        uninit();
    return ok;
}

bool PulseOutput::start()
{
    if (!loop_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    bool ok = connectedUnlocked();
    if (ok) {
        // Set before the fill and the uncork, so onWrite answers every request from now on.
        started_ = true;
        // The server asked while corked and will not ask again until it has room.
        size_t writable = pa_stream_writable_size(stream_);
        // writable_size returns size_t(-1) on error; then nothing is written here.
        if (writable != size_t(-1) && writable > 0)
            fill(writable);
        // The cork's own result is not checked: success is judged by whether the connection is
        // still up.
        runOperationLocked(pa_stream_cork(stream_, 0, onOperationDone, this));
        ok = connectedUnlocked();
        if (!ok)
            started_ = false;
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void PulseOutput::stop()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    started_ = false;
    // A dead output is not touched: its server may be gone or hung.
    if (connectedUnlocked() && !sorvane_pulse_output_is_dead()) {
        // A server that does not answer the cork in time gets no second wait.
        if (runOperationLocked(pa_stream_cork(stream_, 1, onOperationDone, this)) && connectedUnlocked())
            runOperationLocked(pa_stream_flush(stream_, onOperationDone, this));
    }
    // Nothing is queued any more, so the position clock counts no pending audio.
    queuedFrames_ = 0;
    pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::uninit()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    started_ = false;
    // Cleared before disconnecting, so ending the stream here is not reported as a dead output.
    live_ = false;
    // Withdrawn first, so the sink watch no longer judges events by this stream.
    sorvanePulseWithdrawSink(this);
    if (stream_) {
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_moved_callback(stream_, nullptr, nullptr);
        // Only a stream or context in a good state is disconnected; either way the reference is
        // dropped.
        if (streamGood(stream_))
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        if (contextGood(context_))
            pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    // Stopped only after unlocking: stopping joins the mainloop thread.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    queuedFrames_ = 0;
}

PulseOutput::State PulseOutput::state() const
{
    if (!loop_)
        return State::Uninitialized;
    // A stream not started needs no lock to answer.
    if (!started_.load())
        return State::Stopped;
    pa_threaded_mainloop_lock(loop_);
    const bool good = connectedUnlocked();
    pa_threaded_mainloop_unlock(loop_);
    return good ? State::Started : State::Stopped;
}

bool PulseOutput::connected() const
{
    if (!loop_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    const bool good = connectedUnlocked();
    pa_threaded_mainloop_unlock(loop_);
    return good;
}

bool PulseOutput::sinkName(char* out, int cap) const
{
    if (!out || cap <= 0)
        return false;
    // Cleared first, so every failure after the argument check leaves an empty string.
    out[0] = '\0';
    if (!loop_)
        return false;
    pa_threaded_mainloop_lock(loop_);
    const char* name = connectedUnlocked() ? pa_stream_get_device_name(stream_) : nullptr;
    if (name) {
        // Copies at most cap - 1 bytes and always terminates; with cap 1 the result is empty.
        std::strncpy(out, name, size_t(cap) - 1);
        out[cap - 1] = '\0';
    }
    pa_threaded_mainloop_unlock(loop_);
    return name != nullptr;
}
