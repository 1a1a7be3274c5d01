#pragma once

#include "sorvane_core.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FfPcm;
class PulseOutput;
namespace soundtouch { class SoundTouch; }
namespace sorvane_asio { class Player; }

// The engine behind the opaque handle. Fields are grouped by who may touch them:
//  - [app]   the application thread only;
//  - [mutex] whoever holds mutex_ (the render path, or the application thread);
//  - [event] whoever holds eventMutex_;
//  - [atomic] any thread, without a lock.
// Lock order: mutex_ before eventMutex_, never the reverse. stopDevice and any
// other call that waits for the output thread runs without mutex_ held.
struct sorvane_engine {
public:
    static constexpr int kChannels = 2;
    static constexpr uint32_t kDecodeChunkFrames = 2048;
    static constexpr double kFadeSeconds = 0.5;
    static constexpr int kEvtFadeComplete = 100;
    static constexpr int kEventCapacity = 32;
    static constexpr float kSilentGain = 0.001f;
    static constexpr float kFullGain = 0.999f;
    static constexpr int64_t kSongEndLeadMs = 500;

    enum FadeAfter { FadeAfterNone = 0, FadeAfterPause = 1, FadeAfterStop = 2, FadeAfterEnd = 3 };

    sorvane_engine();
    ~sorvane_engine();
    sorvane_engine(const sorvane_engine&) = delete;
    sorvane_engine& operator=(const sorvane_engine&) = delete;

    // ---- lifecycle, events (engine.cpp) ----
    void setEventCallback(sorvane_event_fn fn, void* user);
    void poll();

    // ---- opening (engine.cpp) ----
    int openPathUtf8(const char* path, char* err, int errCap);
    int openPathW(const wchar_t* path, char* err, int errCap);
    int openFd(int fd, bool takeOwnership, char* err, int errCap);
    void closeFile();

    // ---- transport and parameters (engine.cpp) ----
    void play();
    void pause();
    void pauseAtStart();
    void stop();
    void seekMs(int64_t ms);
    void setVolume(int percent);
    void setFadeInEnabled(bool on) { fadeInEnabled_ = on; }
    void setFadeOutEnabled(bool on) { fadeOutEnabled_ = on; }
    void setPitchSemiTones(int semitones);
    void setPitchCents(int cents);
    void setTempoPercent(int percent);
    void setLoopRangeMs(int64_t startMs, int64_t endMs);
    void setLoopPreRollMs(int64_t) { loopPreRollMs_ = 0; }
    void clearLoop();

    // ---- queries: lock-free except loopRestartMs (engine.cpp) ----
    bool isPlaying() const { return playing_; }
    bool isFadingOut() const { return fadeDir_ < 0; }
    bool fadeInEnabled() const { return fadeInEnabled_; }
    bool fadeOutEnabled() const { return fadeOutEnabled_; }
    bool hasFile() const { return fileOpen_; }
    bool hasLoop() const { return loopStartFrames_.load() < loopEndFrames_.load(); }
    int64_t durationMs() const { return framesToMs(lengthFrames_); }
    int64_t positionMs() const { return framesToMs(audibleFrames_); }
    int pitchSemiTones() const { return pitchSemiTones_; }
    int pitchCents() const { return pitchCents_; }
    int tempoPercent() const { return tempoPercent_; }
    int64_t loopStartMs() const { return framesToMs(loopStartFrames_); }
    int64_t loopEndMs() const { return framesToMs(loopEndFrames_); }
    int64_t loopRestartMs() const;
    const char* currentPath() const { return path_.c_str(); }

    // ---- outputs (output_devices.cpp) ----
    int setOutput(int kind, const char* id, int channelL, int channelR, char* err, int errCap);
    void getOutput(int* kind, char* id, int idCap, int* channelL, int* channelR) const;
    bool startDevice(char* err, int errCap);
    void stopDevice();
    bool outputStart();
    void outputStop();
    // Device health check and recovery, run by poll when no switch is in progress.
    void checkOutputHealth();
    void recoverPlaybackDevice();

    // ---- professional output (asio_output.cpp) ----
    bool startAsioDevice(char* err, int errCap);
    void stopAsioDevice();
    // Driver thread: the render entry of the professional output (user = the engine).
    static void asioRenderThunk(void* user, float* interleaved, int frames);

    // ---- render path (render.cpp) ----
    // Audio thread: the output's period callback entry (user = the engine).
    static void dataCallback(void* user, float* out, uint32_t frameCount);
    // Audio thread: fills frameCount interleaved stereo frames.
    void renderFrames(float* out, uint32_t frameCount);
    // Caller holds mutex_ (any thread).
    void seekToFrameUnlocked(uint64_t frame);
    void wrapLoopUnlocked();
    uint64_t loopRestartFrameUnlocked() const { return loopStartFrames_; }
    void updateAudibleUnlocked(uint64_t newlyDeliveredOut);
    void resetDspUnlocked();
    void applyDspParamsUnlocked();
    // Fade state machine: lock-free, any thread; completeFadeOut on the app thread (poll).
    void beginFadeIn();
    void requestFadeOut(FadeAfter after);
    // Audio thread.
    void applyGainRamp(float* out, uint32_t written, uint32_t frameCount);
    void completeFadeOut();

    // ---- helpers (engine.cpp) ----
    // Any thread; the render path calls it (mutex_ may be held).
    void pushEvent(int type);
    void discardPendingEnded();
    uint64_t msToFrames(int64_t ms) const;
    int64_t framesToMs(uint64_t frames) const;

private:
    int finishOpenUnlocked();
    void afterDecoderOpenUnlocked();
    int attachPlaybackDevice(char* err, int errCap);
    void closeUnlocked();

public:
    // [mutex] guards the reader, the processor and the decode bookkeeping.
    mutable std::mutex mutex_;
    // Guards eventQueue_/eventCount_.
    std::mutex eventMutex_;

    // [app]
    sorvane_event_fn eventFn_ = nullptr;
    void* eventUser_ = nullptr;
    // [event]
    int eventQueue_[kEventCapacity] = {};
    int eventCount_ = 0;

    // [app] the output device object, allocated once and re-initialised for every file.
    std::unique_ptr<PulseOutput> deviceStorage_;
    PulseOutput* device_ = nullptr;
    // [app] when set, the output is a null device: nothing calls renderFrames by
    // itself and start/stop always succeed (offline rendering in tests and tools).
    bool offlineOutput_ = false;
    // [atomic] the null device's stream runs (it renders only while started).
    std::atomic<bool> offlineStarted_{false};

    // [mutex]
    std::unique_ptr<FfPcm> pcm_;
    std::unique_ptr<soundtouch::SoundTouch> touch_;
    std::vector<float> decodeBuffer_;

    // [atomic] transport
    std::atomic<bool> playing_{false};
    std::atomic<bool> endNotified_{false};
    std::atomic<uint64_t> cursorFrames_{0};
    std::atomic<uint64_t> audibleFrames_{0};
    // [mutex] position accounting
    uint64_t audibleBaseFrames_ = 0;
    uint64_t deliveredOutFrames_ = 0;
    // Written under mutex_, read lock-free by the getters.
    std::atomic<uint64_t> lengthFrames_{0};
    std::atomic<uint32_t> sampleRate_{44100};

    // [atomic] volume and fades
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> fadeInEnabled_{false};
    std::atomic<bool> fadeOutEnabled_{false};
    std::atomic<float> fadeGain_{1.0f};
    std::atomic<int> fadeDir_{0};
    std::atomic<int> fadeAfter_{FadeAfterNone};
    std::atomic<bool> fadeCompletePending_{false};

    // [atomic] processing parameters
    std::atomic<int> pitchSemiTones_{0};
    std::atomic<int> pitchCents_{0};
    std::atomic<int> tempoPercent_{100};

    std::atomic<bool> fileOpen_{false};
    std::atomic<int> outputSwitchDepth_{0};
    // Written by the app thread while the output is stopped, read by the render path.
    std::atomic<bool> deviceReady_{false};

    // [mutex]
    bool decoderEof_ = false;
    bool flushed_ = false;

    // [atomic] loop
    std::atomic<uint64_t> loopStartFrames_{0};
    std::atomic<uint64_t> loopEndFrames_{0};
    std::atomic<int64_t> loopPreRollMs_{0};

    // [app]
    std::string path_;
    int sourceFd_ = -1;
    bool closeFd_ = false;
    int outputKind_ = SORVANE_OUT_DEFAULT;
    std::string outputId_;
    int outputChL_ = 0;
    int outputChR_ = 1;
    sorvane_asio::Player* asioPlayer_ = nullptr;
};

// Writes text into a caller's error buffer: truncated, always terminated,
// nothing for a null buffer or cap <= 0.
void sorvaneWriteError(char* err, int errCap, const char* text);
// UTF-32 wide text (Linux wchar_t) to UTF-8; invalid code points become U+FFFD.
std::string sorvaneWideToUtf8(const wchar_t* text);
