#pragma once

#include <atomic>
#include <cstdint>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// The shared-mode playback device over libpulse: one asynchronous playback
// stream (2 channels, 32-bit float, the file's rate) on its own threaded
// mainloop. Each write request of the server calls the period callback with
// the user pointer. The object is reused: init/uninit may run many times.
//
// Every wait on the server has a timeout, so no call blocks for good when the
// server vanishes. All members are called from the application thread.
//
// While connected, the stream's sink is published for the sink watch, and the
// stream or connection ending by the server's hand marks the output dead.
// Once the output is dead, stop() no longer talks to the server.
class PulseOutput {
public:
    // Runs on the mainloop thread (or inside start()), with the mainloop lock held.
    using PeriodFn = void (*)(void* user, float* out, uint32_t frames);
    enum class State { Uninitialized, Stopped, Started };

    static constexpr int kWaitTimeoutMs = 3000;
    static constexpr double kTargetLatencySeconds = 0.05;

    PulseOutput() = default;
    ~PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    // sinkName null or empty: the server's default sink (followed when it changes).
    // A named sink is pinned: the server may not move the stream elsewhere.
    bool init(uint32_t rate, const char* sinkName, PeriodFn fn, void* user);
    // Uncorks the stream and fills the server's buffer at once.
    bool start();
    // Corks the stream and drops what is still queued.
    void stop();
    void uninit();

    // Started only while the stream runs and the connection is healthy.
    State state() const;
    // The stream and its connection are up (started or not).
    bool connected() const;
    // Audio still queued in the output, in frames, as of the latest period (0 when unknown).
    uint64_t queuedFrames() const { return queuedFrames_.load(std::memory_order_relaxed); }
    uint32_t rate() const { return rate_; }
    // Name of the sink the stream plays on ("" when not connected).
    bool sinkName(char* out, int cap) const;
    // Mainloop objects of the live stream, for layers that watch the same connection.
    pa_threaded_mainloop* mainloop() const { return loop_; }
    pa_context* context() const { return context_; }
    pa_stream* stream() const { return stream_; }

private:
    static void onContextState(pa_context* c, void* self);
    static void onStreamState(pa_stream* s, void* self);
    static void onMoved(pa_stream* s, void* self);
    static void onWrite(pa_stream* s, size_t nbytes, void* self);
    static void onOperationDone(pa_stream* s, int success, void* self);
    void fill(size_t nbytes);
    bool connectedUnlocked() const;
    // Waits (mainloop lock held) until pred is true or timeoutMs passed.
    template <class Pred> bool waitLocked(Pred pred, int timeoutMs);
    // Waits for op with a timeout and releases it; true when the server completed it.
    bool runOperationLocked(struct pa_operation* op);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    PeriodFn fn_ = nullptr;
    void* user_ = nullptr;
    uint32_t rate_ = 0;
    std::atomic<bool> started_{false};
    // Connected and published as in use; a failure from now on marks the output dead.
    // Written and read with the mainloop lock held.
    bool live_ = false;
    std::atomic<uint64_t> queuedFrames_{0};
};
