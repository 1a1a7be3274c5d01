#pragma once

#include "sorvane_core.h"

#include "engine_testing.h"
#include "event_queue.h"
#include "fade_ramp.h"
#include "loop_range.h"
#include "output_controller.h"
#include "position_clock.h"
#include "render_stages.h"
#include "song_reader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class FfPcm;
namespace sorvane { class Stretcher; }

// The engine behind the opaque handle.
//
// Threads: the application thread calls the public members; the output's
// audio thread calls renderFrames; the reader thread decodes ahead into the
// reader's ring. The audio thread never waits: it takes renderMutex_ with a
// try-lock (the application holds it only to swap the song's processing state
// on open and close, and renders silence for that period), reads every control
// from atomics, and takes decoded frames from the ring. A new pitch in the
// standard quality needs new filters, which the processor allocates, and a
// new stretch quality a new processor: the application builds one and hands
// it over through incomingTouch_; the audio thread takes it at a period
// boundary and hands the old one back through retiredTouch_. A costly one
// (the high quality) catches up over a few periods while the old one plays
// on, so that no period has to do many periods' worth of its work; it takes
// a new pitch as it plays. A new tempo in the standard quality restarts the
// processor playing from the input it holds unheard (kept in its history),
// crossfaded, so the tempo is heard from the next period. At a loop wrap the
// pass plays out what its processor holds up to the loop end: a standard one
// pushes it out into a buffer at once; a high one goes on playing it while
// the next pass fills a spare processor of the same settings, handed over
// with it.
struct sorvane_engine {
public:
    static constexpr int kChannels = 2;
    // Largest input handed to the processor at once.
    static constexpr uint32_t kFeedFrames = 2048;
    static constexpr int kEvtFadeComplete = 100;
    static constexpr int64_t kSongEndLeadMs = 500;
    // About 1.5 s of decoded frames at 44.1 kHz: far more than any period at
    // the fastest tempo asks for, and raw input, so it adds nothing to how soon
    // a change is heard.
    static constexpr size_t kRingBlocks = 64;
    // Input kept for a processor taken over mid-stream: more than the most
    // a processor holds unheard (its input, plus its output at the slowest tempo).
    static constexpr uint32_t kHistoryFrames = 32768;
    // Old and new processor overlap this long at a handover, so it does not click.
    static constexpr uint32_t kCrossfadeFrames = sorvane::render::Joiner::kHandoverFrames;
    static constexpr int kRetireSlots = 8;
    // What follows a pass's end at B and the next pass's first frames are
    // crossfaded over this many (with a gap between, the pass fades out).
    static constexpr uint32_t kPassJoinFrames = sorvane::render::Joiner::kPassJoinFrames;
    // Largest input handed to a costly processor at once: its work then
    // falls into the periods that need its output rather than bunching up.
    static constexpr uint32_t kCostlyFeedFrames = 256;
    static constexpr int64_t kMaxPreRollMs = 5000;
    static constexpr int64_t kMaxGapMs = 10000;
    // Input before the held part fed to a processor taken over mid-stream and
    // its output dropped: a processor's first output after a clear is not yet
    // steady (filters and overlapping windows fill up), which a crossfade
    // this short would let through.
    static constexpr uint32_t kWarmFrames = 4096;

    // ringBlocks: decoded blocks the reader may run ahead (tests and benchmarks choose other sizes).
    explicit sorvane_engine(size_t ringBlocks = kRingBlocks);
    ~sorvane_engine();
    sorvane_engine(const sorvane_engine&) = delete;
    sorvane_engine& operator=(const sorvane_engine&) = delete;

    // ---- lifecycle, events (engine.cpp) ----
    void setEventCallback(sorvane_event_fn fn, void* user);
    // Returns false when the engine was destroyed from inside its event
    // callback (it is gone then: the caller must not touch it again).
    bool poll();
    // Inside the event callback a destroy is deferred to the end of the poll.
    bool dispatching() const { return dispatching_ > 0; }
    void destroyAfterDispatch() { destroyPending_ = true; }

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
    void setStretchQuality(int quality);
    void setLoopRangeMs(int64_t startMs, int64_t endMs);
    // Each pass restarts this long before the loop start (0..5000 ms).
    void setLoopPreRollMs(int64_t ms);
    // Silence between passes (0..10000 ms), heard before the restart.
    void setLoopGapMs(int64_t ms);
    void clearLoop();

    // ---- queries: lock-free ----
    bool isPlaying() const { return playing_; }
    bool isFadingOut() const { return fade_.fadingOut(); }
    bool fadeInEnabled() const { return fadeInEnabled_; }
    bool fadeOutEnabled() const { return fadeOutEnabled_; }
    bool hasFile() const { return fileOpen_; }
    bool hasLoop() const { return loop_.get().active(); }
    // Start and end as set together (both 0 without a loop).
    LoopRange::Frames loopFrames() const { return loop_.get(); }
    int64_t durationMs() const { return framesToMs(lengthFrames_); }
    int64_t positionMs() const { return framesToMs(positionFrames()); }
    uint64_t positionFrames() const;
    int pitchSemiTones() const { return pitchSemiTones_; }
    int pitchCents() const { return pitchCents_; }
    int tempoPercent() const { return tempoPercent_; }
    int stretchQuality() const { return stretchQuality_; }
    int64_t loopStartMs() const { return framesToMs(loop_.get().start); }
    int64_t loopEndMs() const { return framesToMs(loop_.get().end); }
    int64_t loopRestartMs() const { return framesToMs(restartFrame(loop_.get().start)); }
    int64_t loopPreRollMs() const { return preRollMs_; }
    int64_t loopGapMs() const { return gapMs_; }
    const char* currentPath() const { return path_.c_str(); }
    float volume() const { return volume_; }
    // Periods the audio thread found the ring dry while playing (a slow disk).
    uint64_t shortfalls() const { return shortfalls_.load(std::memory_order_relaxed); }

    // ---- outputs (engine.cpp; the output itself is the controller's) ----
    int setOutput(int kind, const char* id, int channelL, int channelR, char* err, int errCap);
    void getOutput(int* kind, char* id, int idCap, int* channelL, int* channelR) const;

    // ---- render path (render.cpp) ----
    // Audio thread: the output's period callback entry (user = the engine).
    static void dataCallback(void* user, float* out, uint32_t frameCount);
    // Driver thread: the render entry of the professional output (user = the engine).
    static void asioRenderThunk(void* user, float* interleaved, int frames);
    // Audio thread: fills frameCount interleaved stereo frames.
    void renderFrames(float* out, uint32_t frameCount);

    // How long the render path takes per period, measured while timing is on.
    void setRenderTiming(bool on);
    sorvane_testing::RenderTiming renderTiming() const;

    // ---- testing (engine_testing.cpp) ----
    friend struct EngineTestAccess;

private:
    // opening
    int openWith(std::unique_ptr<FfPcm> pcm, std::string path, char* err, int errCap);
    int attachPlaybackDevice(char* err, int errCap);
    void closeCurrent();
    void seekToFrame(uint64_t frame);
    void completeFadeOut();
    // Builds a processor for the current quality, pitch and tempo and hands
    // it over, or, in the high quality, has the audio thread set the pitch.
    void applyPitch(bool newQuality = false);
    // Frees the processors the audio thread handed back (application thread).
    void reapRetired();
    void dropIncoming();
    void pushEvent(int type) { events_.push(type); }
    uint64_t msToFrames(int64_t ms) const;
    int64_t framesToMs(uint64_t frames) const;
    // Where a pass of a loop starting at start begins: the pre-roll before it, never before 0.
    uint64_t restartFrame(uint64_t start) const;
    // Waits a little for the first decoded block of the current stream, so a
    // start does not begin with silence (application thread).
    void primeForStart();
    void dropStaleBlocks();

    // outputs
    bool startDevice(char* err, int errCap, bool driverFallback = true);
    // Stops playback but keeps the output open for the next song.
    void haltOutput();
    void stopDevice();
    void checkOutputHealth();
    // The controller found the output dead or stopped: reopen it and play on if it played.
    void recoverOutput();

    // render path (audio thread, renderMutex_ held)
    void feedTouch(const float* samples, uint32_t frames);
    // Input a costly processor may take in one period while it has no output
    // (after a seek or a wrap), so that filling it is spread over a few periods.
    uint32_t feedBudget(uint32_t frameCount) const;
    // Feeds the next chunk of the ring to the processor, stopping at a loop
    // wrap not made yet. Returns the frames fed (0: nothing to feed now).
    uint32_t feedFromRing(uint32_t maxFrames);
    // A loop wrap: the pass plays out what its processor holds up to the
    // loop end before the next starts. False: nothing held, or no processor
    // to start the next pass in yet.
    bool beginPassTail();
    // A pass's tail is playing (or waiting to be played).
    bool inTail() const;
    // Plays the pass's tail into out[written, frameCount); true once it is all given.
    bool playPassTail(float* out, uint32_t& written, uint32_t frameCount);
    // The tail is over: its processor becomes the spare or goes back.
    void endPassTail();
    // Takes the spare that came with a new processor, handing back the old spare.
    void adoptIncomingSpare();
    // Feeds the processor playing until it holds the frames a crossfade takes.
    void fillForCrossfade();
    // Hands a processor back to the application thread (false: no slot free).
    bool retire(sorvane::Stretcher* st);
    // Audio thread: ramps out[from, to) down as the last frames of a pass;
    // left: frames of the pass from `from` to its end.
    void fadePassOut(float* out, uint32_t from, uint32_t to, uint64_t left);
    // The next pass starts being heard: position, event, a gap if one is set.
    void startPass(float* out, uint32_t written);
    // Clears the processor, taking a new one first if one is waiting.
    void clearTouch();
    // Takes the processor the application built, if one waits and there is a
    // slot to hand the old one back. fromHistory: the old one plays on, so the
    // new one is first fed the input the old one holds unheard.
    bool adoptIncoming(bool fromHistory);
    // Feeds the processor catching up a few periods' worth of the input kept,
    // and hands over to it once it has all of it.
    void advancePending(uint32_t frameCount);
    // Joins the processor catching up at once, fed only what the old one holds.
    void adoptIncomingPending();
    void feedFromHistory(sorvane::Stretcher& st, uint64_t from, uint64_t frames);
    // A retire slot that is free, or -1.
    int freeRetireSlot() const;
    RingBlock* nextBlock();
    void releaseBlock();
    void applyParamsIfChanged();
    // A cheap processor starts again at a new tempo from where the listener is.
    void restartAtTempo(int tempo);
    void restartUnheard(int tempo);
    // One period on its way through the render path.
    struct Period {
        float* out;
        uint32_t frameCount;
        uint32_t written = 0;
        uint32_t passFrom = 0; // of written: frames before a new pass started in this period
        uint32_t silent = 0;   // of written: the gap between passes, no song time
        uint32_t fedDry = 0;   // input fed since the processor last gave output
        bool dry = false;      // the ring ran dry
        bool reachedEnd = false;
    };
    // Takes in what changed since the last period: parameters, a seek or a
    // loop change, a processor built for a new pitch. True: a seek's stream
    // is not offered yet.
    bool beginPeriod(uint32_t frameCount);
    // Fills the period from the pass's tail, the gap and the processor,
    // feeding the processor from the ring.
    void producePeriod(Period& p);
    // One step of it; false: nothing more can be given this period.
    bool produceStep(Period& p, uint32_t dryBudget, uint32_t chunk);
    // The loop end reached in the ring: the next pass starts.
    void wrapPass(Period& p, const RingBlock* b);
    // Fades and gain, and the song's end (after the lock).
    void afterPeriod(bool reachedEnd, uint32_t written, uint32_t frameCount, float* out);
    void renderPeriod(float* out, uint32_t frameCount);

    // ---- shared state ----
    OutputController output_{&dataCallback, &asioRenderThunk, this};
    EventQueue events_;
    FadeRamp fade_;
    SongReader reader_;
    // Held by the application thread while it swaps the song's processing
    // state; the audio thread only ever try-locks it.
    std::mutex renderMutex_;

    // [app]
    sorvane_event_fn eventFn_ = nullptr;
    void* eventUser_ = nullptr;
    int dispatching_ = 0;
    bool destroyPending_ = false;
    std::string path_;
    int sourceFd_ = -1;
    bool closeFd_ = false;

    // [atomic] transport and song
    std::atomic<bool> playing_{false};
    std::atomic<bool> endNotified_{false};
    std::atomic<bool> fileOpen_{false};
    std::atomic<uint64_t> lengthFrames_{0};
    std::atomic<uint32_t> sampleRate_{44100};
    // Streams older than this are never heard again (set by seeks and opens).
    std::atomic<uint32_t> minGen_{0};
    // The position reads as seekTarget_ until the audio thread plays the seek's stream.
    std::atomic<uint32_t> seekGen_{0};
    std::atomic<uint64_t> seekTarget_{0};
    std::atomic<uint32_t> playedGen_{0};
    std::atomic<uint64_t> shortfalls_{0};
    std::atomic<bool> timing_{false};
    std::atomic<uint64_t> timedPeriods_{0};
    std::atomic<uint64_t> lateWork_{0};
    std::atomic<uint64_t> latePreempted_{0};
    std::atomic<uint64_t> lateStolen_{0};
    std::atomic<uint64_t> waited_{0};
    std::atomic<uint64_t> worstRenderNs_{0};
    std::atomic<uint64_t> worstWorkNs_{0};

    // [atomic] volume, fades, processing parameters, loop
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> fadeInEnabled_{false};
    std::atomic<bool> fadeOutEnabled_{false};
    std::atomic<int> pitchSemiTones_{0};
    std::atomic<int> pitchCents_{0};
    std::atomic<int> tempoPercent_{100};
    std::atomic<int64_t> preRollMs_{0};
    std::atomic<int64_t> gapMs_{0};
    std::atomic<int> stretchQuality_{SORVANE_STRETCH_STANDARD};
    std::atomic<uint32_t> paramsGen_{1};
    LoopRange loop_;

    // [handover] owned by whoever took them out of the slot.
    std::atomic<sorvane::Stretcher*> incomingTouch_{nullptr};
    // Set before incomingTouch_, taken with it.
    std::atomic<sorvane::Stretcher*> incomingSpare_{nullptr};
    std::atomic<sorvane::Stretcher*> retiredTouch_[kRetireSlots] = {};

    // [audio] the render path's own state, guarded by renderMutex_.
    PositionClock clock_;
    uint32_t playGen_ = 0;
    uint32_t appliedParamsGen_ = 0;

    // Pass sequencing: where the ring is read from, and the loop wraps in it.
    struct Input {
        uint32_t offset = 0;    // frames of the front block already fed
        uint64_t skip = 0;      // frames of a redirected stream already played from the old one
        uint64_t cursor = 0;    // next song frame to feed
        bool wrapDone = false;  // the front block's loop wrap has been made
        bool decoderEof = false;
        bool flushed = false;
        bool exhausted = false; // inside a loop, the data ended before the loop end
    } in_;

    // Pass sequencing: the tail of the pass before a wrap.
    struct PassTail {
        std::unique_ptr<sorvane::Stretcher> of; // a costly processor playing out the pass
        uint64_t cursor = 0;    // the loop end, while it plays
        uint64_t nextStart = 0; // where the pass after the tail starts
        // Silence pushed through `of` (UINT64_MAX: over, waiting for a slot to go back).
        uint64_t silence = 0;
        double ratio = 1.0;     // output per input frame of the tail
        // A cheap processor's tail, pushed out at the wrap.
        std::unique_ptr<float[]> buf{new float[size_t(kHistoryFrames) * kChannels]()};
        uint32_t len = 0, at = 0; // of buf
        uint32_t keep = 0;        // of len: past B, for the crossfade
    } tail_;

    // Stretching: the processor playing and those beside it.
    struct Stretching {
        std::unique_ptr<sorvane::Stretcher> touch;
        std::unique_ptr<sorvane::Stretcher> spare; // cleared, the settings of touch
        // The newest kHistoryFrames fed to touch, and how many were fed since it was last cleared.
        std::unique_ptr<float[]> history{new float[size_t(kHistoryFrames) * kChannels]()};
        uint64_t historyFed = 0;
        // A costly new processor catching up with the one playing (owned), and
        // the input kept (counted as historyFed) it has been fed up to.
        sorvane::Stretcher* pending = nullptr;
        uint64_t pendingFed = 0;
    } stretch_;

    // Joining, effects (fades and gain: fade_, volume_).
    sorvane::render::Gap gap_;
    sorvane::render::Joiner join_;
    sorvane::render::Effects effects_;
};

// Writes text into a caller's error buffer: truncated, always terminated,
// nothing for a null buffer or cap <= 0.
void sorvaneWriteError(char* err, int errCap, const char* text);
