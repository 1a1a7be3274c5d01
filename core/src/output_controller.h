#pragma once

#include "output_guard.h"
#include "sorvane_core.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class PulseOutput;
namespace sorvane_asio { class Player; }

// The engine's output: which one the user chose, the player that plays it
// (the sound server's stream or a professional driver; each owned here), the
// fall-back to the system default when a choice cannot open or dies, and the
// hot-plug watch. It never starts playback by itself: the engine asks it
// whether a recovery is needed, reopens it, and decides whether to play again.
//
// Threads: everything is for the application thread, except queuedFrames,
// which the audio thread reads. The render functions run on the player's thread.
class OutputController {
public:
    using PeriodFn = void (*)(void* user, float* out, uint32_t frames);
    using DriverRenderFn = void (*)(void* user, float* interleaved, int frames);

    // Starts the process's sink watch (shared by every engine) and the crash guard.
    OutputController(PeriodFn period, DriverRenderFn driverRender, void* user);
    ~OutputController();
    OutputController(const OutputController&) = delete;
    OutputController& operator=(const OutputController&) = delete;

    // The default record first, then the server's sinks and every driver's
    // channel pairs; a line in note (when given) for each driver that did not answer.
    static int list(sorvane_output_endpoint* out, int cap, char* note = nullptr, int noteCap = 0);

    struct Choice {
        int kind = SORVANE_OUT_DEFAULT;
        std::string id;
        int channelL = 0;
        int channelR = 1;
    };
    // What the user chose; takes effect at the next open.
    void choose(int kind, const char* id, int channelL, int channelR);
    void choose(const Choice& c) { choose(c.kind, c.id.c_str(), c.channelL, c.channelR); }
    Choice choice() const { return {kind_, id_, channelL_, channelR_}; }
    void chosen(int* kind, char* id, int idCap, int* channelL, int* channelR) const;
    // A null device: nothing renders by itself, start and stop always succeed.
    void setOffline() { offline_ = true; }

    // Opens the chosen output at rate (closing what was open). A driver that
    // fails leaves its text in err and, with driverFallback, the default output
    // plays instead; false when nothing could be opened.
    bool open(uint32_t rate, char* err, int errCap, bool driverFallback = true);
    void close();
    // The open output plays a song at rate as it is: the same choice opened
    // without a fall-back, at that rate, and alive. A new stream costs the
    // server's start-up at every song change (seconds on some sinks).
    bool keepsFor(uint32_t rate) const;
    bool start();
    void stop();
    bool ready() const { return ready_.load(); }

    // True when the output must be reopened: it died (the server went away, a
    // driver stalled or faulted) or its stream stopped by itself while playing.
    bool needsRecovery(bool playing);
    // Before reopening a dead output: a dead explicit choice is given up for the system default.
    void giveUpDeadChoice();

    // While a switch runs the engine neither recovers nor dispatches events.
    OutputSwitchGuard switching() { return OutputSwitchGuard(switchDepth_); }
    bool isSwitching() const { return switchDepth_.load() > 0; }

    // Audio thread: frames still queued in the server's stream (0 for other outputs).
    uint64_t queuedFrames() const;
    // Testing: the null device's stream runs.
    bool offlineStarted() const { return offlineStarted_.load(); }

private:
    enum Mode { None, Server, Driver, Offline };

    bool openDriver(uint32_t rate, char* err, int errCap);
    void closeDriver();

    PeriodFn period_;
    DriverRenderFn driverRender_;
    void* user_;
    std::unique_ptr<PulseOutput> server_;
    std::unique_ptr<sorvane_asio::Player> driver_;
    bool offline_ = false;
    std::atomic<bool> offlineStarted_{false};
    std::atomic<bool> ready_{false};
    // What is open, for the audio thread.
    std::atomic<int> mode_{None};
    std::atomic<int> switchDepth_{0};
    // What the open output was opened for; a new choice or a fall-back makes it stale.
    uint32_t openRate_ = 0;
    bool openAsChosen_ = false;
    int kind_ = SORVANE_OUT_DEFAULT;
    std::string id_;
    int channelL_ = 0;
    int channelR_ = 1;
};
