#include "engine.h"

#include "ff_pcm.h"
#include "output_guard.h"
#include "sorvane_touch.h"
#include "utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include <unistd.h>

void sorvaneWriteError(char* err, int errCap, const char* text)
{
    if (!err || errCap <= 0)
        return;
    std::snprintf(err, size_t(errCap), "%s", text ? text : "");
}

// ---- lifecycle ----

sorvane_engine::sorvane_engine(size_t ringBlocks)
    : reader_(ringBlocks)
{
}

sorvane_engine::~sorvane_engine()
{
    stopDevice();
    closeCurrent();
}

void sorvane_engine::setEventCallback(sorvane_event_fn fn, void* user)
{
    eventFn_ = fn;
    eventUser_ = user;
}

bool sorvane_engine::poll()
{
    if (output_.isSwitching())
        return true;
    reapRetired();
    checkOutputHealth();

    // Only what was queued before this poll: a callback that makes new events
    // sees them at the next one.
    int events[EventQueue::kCapacity];
    int count = 0;
    while (count < EventQueue::kCapacity && events_.pop(&events[count]))
        ++count;
    ++dispatching_;
    for (int i = 0; i < count && !destroyPending_; ++i) {
        if (events[i] == kEvtFadeComplete)
            completeFadeOut();
        else if (eventFn_)
            eventFn_(eventUser_, events[i], "");
    }
    --dispatching_;
    if (destroyPending_ && dispatching_ == 0) {
        delete this;
        return false;
    }
    return true;
}

// ---- conversions ----

uint64_t sorvane_engine::msToFrames(int64_t ms) const
{
    if (ms <= 0)
        return 0;
    const uint32_t rate = sampleRate_.load();
    // Clamped before converting: a huge value must not wrap around to a small frame.
    const uint64_t length = lengthFrames_.load();
    const double frames = double(rate) * (double(ms) / 1000.0);
    const double cap = length > 0 ? double(length) : 9.0e15;
    return frames >= cap ? uint64_t(cap) : uint64_t(frames);
}

int64_t sorvane_engine::framesToMs(uint64_t frames) const
{
    const uint32_t rate = sampleRate_.load();
    if (rate == 0)
        return 0;
    return int64_t(frames / rate * 1000 + (frames % rate) * 1000 / rate);
}

uint64_t sorvane_engine::positionFrames() const
{
    // A seek the audio thread has not reached yet reads as its target.
    if (SongReader::newer(seekGen_.load(), playedGen_.load()))
        return seekTarget_.load();
    return clock_.frames();
}

// ---- opening and closing ----

int sorvane_engine::openWith(std::unique_ptr<FfPcm> pcm, std::string path, char* err, int errCap)
{
    const uint32_t rate = pcm->sampleRate() ? pcm->sampleRate() : 44100;
    const uint32_t params = paramsGen_.load();
    auto touch = sorvane::makeStretcher(stretchQuality_, rate, kChannels, pitchSemiTones_, pitchCents_,
                                        tempoPercent_, kFeedFrames);
    // The high quality starts each loop pass in a spare (the standard one
    // pushes a pass's tail out at once and goes on itself).
    std::unique_ptr<sorvane::Stretcher> spare;
    if (stretchQuality_ == SORVANE_STRETCH_HIGH)
        spare = sorvane::makeStretcher(stretchQuality_, rate, kChannels, pitchSemiTones_, pitchCents_,
                                       tempoPercent_, kFeedFrames);
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        stretch_.touch = std::move(touch);
        stretch_.spare = std::move(spare);
        tail_.of.reset();
        tail_.len = tail_.at = 0;
        join_.dropJoin();
        dropIncoming();
        stretch_.historyFed = 0;
        join_.setHandover(0);
        sampleRate_ = rate;
        lengthFrames_ = pcm->lengthFrames();
        loop_.clear();
        const uint32_t gen = reader_.load(std::move(pcm));
        minGen_ = gen;
        seekTarget_ = 0;
        seekGen_ = gen;
        clock_.reset(0);
        playGen_ = 0;
        appliedParamsGen_ = params;
        in_.offset = 0;
        in_.skip = 0;
        in_.cursor = 0;
        in_.wrapDone = in_.decoderEof = in_.flushed = in_.exhausted = false;
        endNotified_ = false;
        fileOpen_ = true;
    }
    path_ = std::move(path);
    return attachPlaybackDevice(err, errCap);
}

int sorvane_engine::attachPlaybackDevice(char* err, int errCap)
{
    if (output_.keepsFor(sampleRate_) || startDevice(err, errCap))
        return SORVANE_OK;
    closeCurrent();
    return SORVANE_ERR;
}

int sorvane_engine::openPathUtf8(const char* path, char* err, int errCap)
{
    haltOutput();
    closeCurrent();
    auto pcm = std::make_unique<FfPcm>();
    pcm->setRegularFilesOnly(true);
    // The UTF-8 text is the file system's own encoding here: opened as given.
    if (!path || pcm->openPathUtf8(path, kChannels) != 0) {
        stopDevice();
        std::string text = std::string("无法打开音频文件: ") + (path ? path : "");
        sorvaneWriteError(err, errCap, text.substr(0, 511).c_str());
        return SORVANE_ERR;
    }
    return openWith(std::move(pcm), path, err, errCap);
}

int sorvane_engine::openPathW(const wchar_t* path, char* err, int errCap)
{
    haltOutput();
    closeCurrent();
    auto pcm = std::make_unique<FfPcm>();
    pcm->setRegularFilesOnly(true);
    std::string utf8;
    sorvaneWideToUtf8(path, utf8, false);
    if (!path || pcm->openPathW(path, kChannels) != 0) {
        stopDevice();
        std::string text = "无法打开音频文件: " + utf8;
        sorvaneWriteError(err, errCap, text.substr(0, 511).c_str());
        return SORVANE_ERR;
    }
    return openWith(std::move(pcm), utf8, err, errCap);
}

int sorvane_engine::openFd(int fd, bool takeOwnership, char* err, int errCap)
{
    haltOutput();
    closeCurrent();
    auto pcm = std::make_unique<FfPcm>();
    if (fd < 0 || pcm->openFd(fd, false, kChannels) != 0) {
        stopDevice();
        if (takeOwnership && fd >= 0)
            ::close(fd);
        sorvaneWriteError(err, errCap, "无法打开音频文件");
        return SORVANE_ERR;
    }
    sourceFd_ = fd;
    closeFd_ = takeOwnership;
    char name[32];
    std::snprintf(name, sizeof name, "fd:%d", fd);
    return openWith(std::move(pcm), name, err, errCap);
}

void sorvane_engine::closeCurrent()
{
    std::unique_ptr<sorvane::Stretcher> oldTouch;
    {
        std::lock_guard<std::mutex> lock(renderMutex_);
        fileOpen_ = false;
        oldTouch = std::move(stretch_.touch);
        stretch_.spare.reset();
        tail_.of.reset();
        tail_.len = tail_.at = 0;
        dropIncoming();
        minGen_ = reader_.load(nullptr);
        lengthFrames_ = 0;
        loop_.clear();
        seekTarget_ = 0;
        seekGen_ = minGen_.load();
        clock_.reset(0);
    }
    // The reader closes the song on its own thread; a descriptor the engine
    // owns is closed once the reader has let go of it.
    if (closeFd_ && sourceFd_ >= 0) {
        while (!reader_.settled())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ::close(sourceFd_);
    }
    sourceFd_ = -1;
    closeFd_ = false;
    path_.clear();
}

void sorvane_engine::closeFile()
{
    stopDevice();
    closeCurrent();
}

// ---- transport ----

void sorvane_engine::dropStaleBlocks()
{
    std::lock_guard<std::mutex> lock(renderMutex_);
    reader_.follow();
    const uint32_t floor = minGen_.load();
    const uint32_t readerFloor = reader_.floorGen();
    FrameRing& ring = reader_.ring();
    while (RingBlock* b = ring.front()) {
        if (!SongReader::newer(floor, b->gen) && !SongReader::newer(readerFloor, b->gen))
            break;
        ring.pop();
        in_.offset = 0;
        in_.skip = 0;
        in_.wrapDone = false;
    }
}

void sorvane_engine::primeForStart()
{
    // Nothing consumes while the output is stopped: blocks of streams that will
    // never be heard are dropped here so the reader has room for the new one.
    // A running output drops them itself, and is not kept from a period.
    if (!playing_)
        dropStaleBlocks();
    reader_.kick();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (SongReader::newer(minGen_.load(), reader_.pushedGen()) && !reader_.settled()
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void sorvane_engine::play()
{
    if (!fileOpen_)
        return;
    if (fade_.fadingOut() && playing_) {
        fade_.exchangeAfter(FadeRamp::None);
        fade_.setCompletePending(false);
        fade_.beginIn(fadeInEnabled_);
        return;
    }
    if (hasLoop()) {
        const int64_t p = positionMs();
        const int64_t r = loopRestartMs();
        if (p != 0 && (p < r || p >= loopEndMs()))
            seekMs(r);
    }
    endNotified_ = false;
    fade_.setCompletePending(false);
    fade_.exchangeAfter(FadeRamp::None);
    if (fadeInEnabled_)
        fade_.beginIn(true);
    else
        fade_.hold(1.0f);
    primeForStart();
    // Raised before the stream starts: the output may render its first periods
    // inside outputStart, and a song that ends there must be able to clear it.
    playing_ = true;
    if (!output_.start())
        playing_ = false;
}

void sorvane_engine::pause()
{
    if (!output_.ready())
        return;
    if (playing_ && fadeOutEnabled_ && fade_.direction() >= 0) {
        fade_.beginOut(FadeRamp::Pause);
        return;
    }
    if (fade_.fadingOut())
        return;
    output_.stop();
    playing_ = false;
    fade_.hold(fade_.gain());
}

void sorvane_engine::pauseAtStart()
{
    if (!output_.ready())
        return;
    fade_.exchangeAfter(FadeRamp::None);
    fade_.setCompletePending(false);
    output_.stop();
    playing_ = false;
    fade_.hold(fadeInEnabled_ ? 0.0f : 1.0f);
    seekMs(0);
}

void sorvane_engine::stop()
{
    if (!output_.ready())
        return;
    if (playing_ && fadeOutEnabled_ && fade_.direction() >= 0) {
        fade_.beginOut(FadeRamp::Stop);
        return;
    }
    if (fade_.fadingOut()) {
        fade_.replaceAfter(FadeRamp::Pause, FadeRamp::Stop);
        return;
    }
    output_.stop();
    playing_ = false;
    fade_.hold(fadeInEnabled_ ? 0.0f : 1.0f);
    seekMs(hasLoop() ? loopRestartMs() : 0);
}

void sorvane_engine::seekMs(int64_t ms)
{
    if (!fileOpen_ || sampleRate_ == 0)
        return;
    seekToFrame(msToFrames(ms));
}

void sorvane_engine::seekToFrame(uint64_t frame)
{
    const uint64_t length = lengthFrames_;
    if (length > 0 && frame > length)
        frame = length;
    seekTarget_ = frame;
    const uint32_t gen = reader_.seek(frame);
    seekGen_ = gen;
    minGen_ = gen;
}

// ---- parameters ----

void sorvane_engine::setVolume(int percent)
{
    volume_ = float(std::clamp(percent, 0, 100)) / 100.0f;
}

void sorvane_engine::setPitchSemiTones(int semitones)
{
    pitchSemiTones_ = std::clamp(semitones, -12, 12);
    applyPitch();
}

void sorvane_engine::setPitchCents(int cents)
{
    pitchCents_ = std::clamp(cents, -50, 50);
    applyPitch();
}

void sorvane_engine::applyPitch(bool newQuality)
{
    reapRetired();
    if (!fileOpen_)
        return;
    if (!newQuality && stretchQuality_ == SORVANE_STRETCH_HIGH) {
        // The high quality takes a new pitch as it plays, at the next period
        // (the processor of a quality change still on its way too).
        paramsGen_.fetch_add(1);
        return;
    }
    // A processor for the new pitch, built and grown here; the audio thread
    // takes it over at a period boundary and never waits for this.
    auto next = sorvane::makeStretcher(stretchQuality_, sampleRate_, kChannels, pitchSemiTones_, pitchCents_,
                                       tempoPercent_, kFeedFrames);
    // One not yet taken is replaced: only the newest pitch counts. The spare
    // goes first, so that the audio thread finds it with the processor.
    if (stretchQuality_ == SORVANE_STRETCH_HIGH) {
        auto spare = sorvane::makeStretcher(stretchQuality_, sampleRate_, kChannels, pitchSemiTones_, pitchCents_,
                                            tempoPercent_, kFeedFrames);
        delete incomingSpare_.exchange(spare.release(), std::memory_order_acq_rel);
    } else {
        delete incomingSpare_.exchange(nullptr, std::memory_order_acq_rel);
    }
    delete incomingTouch_.exchange(next.release(), std::memory_order_acq_rel);
}

void sorvane_engine::reapRetired()
{
    for (auto& slot : retiredTouch_)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

void sorvane_engine::dropIncoming()
{
    delete incomingTouch_.exchange(nullptr, std::memory_order_acq_rel);
    delete incomingSpare_.exchange(nullptr, std::memory_order_acq_rel);
    // The audio thread is out of the render path (renderMutex_ is held).
    delete stretch_.pending;
    stretch_.pending = nullptr;
    reapRetired();
}

void sorvane_engine::setTempoPercent(int percent)
{
    tempoPercent_ = std::clamp(percent, 25, 225);
    paramsGen_.fetch_add(1);
}

void sorvane_engine::setStretchQuality(int quality)
{
    quality = quality == SORVANE_STRETCH_HIGH ? SORVANE_STRETCH_HIGH : SORVANE_STRETCH_STANDARD;
    if (stretchQuality_.exchange(quality) == quality)
        return;
    // Joined like a new pitch: from where the listener is, with a crossfade.
    applyPitch(true);
}

void sorvane_engine::setLoopRangeMs(int64_t startMs, int64_t endMs)
{
    if (!fileOpen_ || sampleRate_ == 0 || startMs >= endMs) {
        clearLoop();
        return;
    }
    // msToFrames clamps to the length before converting.
    const uint64_t a = msToFrames(startMs);
    const uint64_t b = msToFrames(endMs);
    if (a >= b) {
        clearLoop();
        return;
    }
    loop_.set(a, b);
    reader_.setLoop(a, b, restartFrame(a));
}

uint64_t sorvane_engine::restartFrame(uint64_t start) const
{
    const uint64_t preRoll = uint64_t(preRollMs_.load()) * sampleRate_.load() / 1000;
    return start > preRoll ? start - preRoll : 0;
}

void sorvane_engine::setLoopPreRollMs(int64_t ms)
{
    preRollMs_ = std::clamp<int64_t>(ms, 0, kMaxPreRollMs);
    const LoopRange::Frames f = loop_.get();
    if (f.active())
        reader_.setLoop(f.start, f.end, restartFrame(f.start));
}

void sorvane_engine::setLoopGapMs(int64_t ms)
{
    gapMs_ = std::clamp<int64_t>(ms, 0, kMaxGapMs);
}

void sorvane_engine::clearLoop()
{
    loop_.clear();
    reader_.setLoop(0, 0, 0);
}

// ---- outputs ----

bool sorvane_engine::startDevice(char* err, int errCap, bool driverFallback)
{
    auto guard = output_.switching();
    stopDevice();
    return output_.open(sampleRate_, err, errCap, driverFallback);
}

void sorvane_engine::haltOutput()
{
    playing_ = false;
    fade_.hold(fade_.gain());
    fade_.exchangeAfter(FadeRamp::None);
    fade_.setCompletePending(false);
    if (output_.ready())
        output_.stop();
    events_.discardEnded();
}

void sorvane_engine::stopDevice()
{
    haltOutput();
    output_.close();
}

void sorvane_engine::checkOutputHealth()
{
    if (output_.needsRecovery(playing_))
        recoverOutput();
}

void sorvane_engine::recoverOutput()
{
    if (!fileOpen_ || output_.isSwitching())
        return;
    auto guard = output_.switching();
    const bool wasPlaying = playing_;
    output_.giveUpDeadChoice();
    char scratch[256] = {};
    if (startDevice(scratch, sizeof scratch)) {
        if (wasPlaying)
            play();
    } else {
        playing_ = false;
    }
}

int sorvane_engine::setOutput(int kind, const char* id, int channelL, int channelR, char* err, int errCap)
{
    auto guard = output_.switching();
    const bool wasPlaying = playing_;
    const OutputController::Choice previous = output_.choice();
    output_.choose(kind, id, channelL, channelR);
    if (!fileOpen_)
        return SORVANE_OK;
    if (!startDevice(err, errCap, false)) {
        // A choice that cannot play is not taken: the previous output plays on.
        output_.choose(previous);
        char scratch[256] = {};
        if (startDevice(scratch, sizeof scratch) && wasPlaying)
            play();
        return SORVANE_ERR;
    }
    if (wasPlaying)
        play();
    return SORVANE_OK;
}

void sorvane_engine::getOutput(int* kind, char* id, int idCap, int* channelL, int* channelR) const
{
    output_.chosen(kind, id, idCap, channelL, channelR);
}

// ---- fades ----

void sorvane_engine::completeFadeOut()
{
    // Play, an open or a device stop since the ramp ended made this completion stale.
    if (!fade_.completePending())
        return;
    const int action = fade_.exchangeAfter(FadeRamp::None);
    fade_.hold(0.0f);
    fade_.setCompletePending(false);
    playing_ = false;
    if (output_.ready())
        output_.stop();
    // Judged before the rewind: one end event per song end.
    const bool reportEnd = action == FadeRamp::End && !endNotified_.exchange(true);
    if (action == FadeRamp::Stop || action == FadeRamp::End)
        seekMs(hasLoop() ? loopRestartMs() : 0);
    if (reportEnd && eventFn_)
        eventFn_(eventUser_, SORVANE_EVENT_ENDED, "");
}
