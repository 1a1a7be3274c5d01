#include "engine.h"

#include "asio_host.h"
#include "ff_pcm.h"
#include "output_guard.h"
#include "pulse_output.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void sorvaneWriteError(char* err, int errCap, const char* text)
{
    if (!err || errCap <= 0)
        return;
    std::snprintf(err, size_t(errCap), "%s", text ? text : "");
}

std::string sorvaneWideToUtf8(const wchar_t* text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        uint32_t c = uint32_t(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ---- lifecycle ----

sorvane_engine::sorvane_engine()
    : deviceStorage_(std::make_unique<PulseOutput>()), decodeBuffer_(kDecodeChunkFrames * kChannels, 0.0f)
{
    device_ = deviceStorage_.get();
    sorvane_pulse_hotplug_start();
    sorvane_asio_install_guard(pthread_self());
}

sorvane_engine::~sorvane_engine()
{
    stopDevice();
    sorvane_pulse_hotplug_stop();
    std::lock_guard<std::mutex> lock(mutex_);
    closeUnlocked();
}

void sorvane_engine::setEventCallback(sorvane_event_fn fn, void* user)
{
    eventFn_ = fn;
    eventUser_ = user;
}

void sorvane_engine::pushEvent(int type)
{
    std::lock_guard<std::mutex> lock(eventMutex_);
    if (eventCount_ < kEventCapacity)
        eventQueue_[eventCount_++] = type;
}

void sorvane_engine::discardPendingEnded()
{
    std::lock_guard<std::mutex> lock(eventMutex_);
    int kept = 0;
    for (int i = 0; i < eventCount_; ++i) {
        if (eventQueue_[i] != SORVANE_EVENT_ENDED)
            eventQueue_[kept++] = eventQueue_[i];
    }
    eventCount_ = kept;
}

void sorvane_engine::poll()
{
    if (outputSwitchDepth_ > 0)
        return;
    checkOutputHealth();

    int events[kEventCapacity];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        count = eventCount_;
        std::copy(eventQueue_, eventQueue_ + count, events);
        eventCount_ = 0;
    }
    for (int i = 0; i < count; ++i) {
        if (events[i] == kEvtFadeComplete)
            completeFadeOut();
        else if (eventFn_)
            eventFn_(eventUser_, events[i], "");
    }
}

// ---- conversions ----

uint64_t sorvane_engine::msToFrames(int64_t ms) const
{
    if (ms <= 0)
        return 0;
    return uint64_t(double(sampleRate_.load()) * (double(ms) / 1000.0));
}

int64_t sorvane_engine::framesToMs(uint64_t frames) const
{
    const uint32_t rate = sampleRate_.load();
    if (rate == 0)
        return 0;
    return int64_t(frames * 1000 / rate);
}

// ---- opening and closing ----

void sorvane_engine::afterDecoderOpenUnlocked()
{
    fileOpen_ = true;
    lengthFrames_ = pcm_->lengthFrames();
    const uint32_t rate = pcm_->sampleRate();
    sampleRate_ = rate ? rate : 44100;
    cursorFrames_ = 0;
    audibleFrames_ = 0;
    audibleBaseFrames_ = 0;
    deliveredOutFrames_ = 0;
    endNotified_ = false;
    resetDspUnlocked();
}

int sorvane_engine::attachPlaybackDevice(char* err, int errCap)
{
    if (startDevice(err, errCap))
        return SORVANE_OK;
    std::lock_guard<std::mutex> lock(mutex_);
    closeUnlocked();
    return SORVANE_ERR;
}

int sorvane_engine::openPathUtf8(const char* path, char* err, int errCap)
{
    stopDevice();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeUnlocked();
        auto pcm = std::make_unique<FfPcm>();
        // The UTF-8 text is the file system's own encoding here: opened as given.
        if (!path || pcm->openPathUtf8(path, kChannels) != 0) {
            std::string text = std::string("无法打开音频文件: ") + (path ? path : "");
            sorvaneWriteError(err, errCap, text.substr(0, 511).c_str());
            return SORVANE_ERR;
        }
        pcm_ = std::move(pcm);
        path_ = path;
        afterDecoderOpenUnlocked();
    }
    return attachPlaybackDevice(err, errCap);
}

int sorvane_engine::openPathW(const wchar_t* path, char* err, int errCap)
{
    stopDevice();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeUnlocked();
        auto pcm = std::make_unique<FfPcm>();
        const std::string utf8 = sorvaneWideToUtf8(path);
        if (!path || pcm->openPathW(path, kChannels) != 0) {
            std::string text = "无法打开音频文件: " + utf8;
            sorvaneWriteError(err, errCap, text.substr(0, 511).c_str());
            return SORVANE_ERR;
        }
        pcm_ = std::move(pcm);
        path_ = utf8;
        afterDecoderOpenUnlocked();
    }
    return attachPlaybackDevice(err, errCap);
}

int sorvane_engine::openFd(int fd, bool takeOwnership, char* err, int errCap)
{
    stopDevice();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closeUnlocked();
        sourceFd_ = fd;
        closeFd_ = takeOwnership;
        auto pcm = std::make_unique<FfPcm>();
        if (fd < 0 || pcm->openFd(fd, false, kChannels) != 0) {
            if (closeFd_ && fd >= 0)
                ::close(fd);
            sourceFd_ = -1;
            closeFd_ = false;
            sorvaneWriteError(err, errCap, "无法打开音频文件");
            return SORVANE_ERR;
        }
        pcm_ = std::move(pcm);
        char name[32];
        std::snprintf(name, sizeof name, "fd:%d", fd);
        path_ = name;
        afterDecoderOpenUnlocked();
    }
    return attachPlaybackDevice(err, errCap);
}

void sorvane_engine::closeUnlocked()
{
    pcm_.reset();
    fileOpen_ = false;
    touch_.reset();
    path_.clear();
    lengthFrames_ = 0;
    cursorFrames_ = 0;
    audibleFrames_ = 0;
    audibleBaseFrames_ = 0;
    deliveredOutFrames_ = 0;
    decoderEof_ = false;
    flushed_ = false;
    loopStartFrames_ = 0;
    loopEndFrames_ = 0;
    if (closeFd_ && sourceFd_ >= 0)
        ::close(sourceFd_);
    sourceFd_ = -1;
    closeFd_ = false;
}

void sorvane_engine::closeFile()
{
    stopDevice();
    std::lock_guard<std::mutex> lock(mutex_);
    closeUnlocked();
}

// ---- transport ----

void sorvane_engine::play()
{
    if (!fileOpen_)
        return;
    if (fadeDir_ < 0 && playing_) {
        fadeAfter_ = FadeAfterNone;
        fadeCompletePending_ = false;
        beginFadeIn();
        return;
    }
    if (hasLoop()) {
        const int64_t p = positionMs();
        const int64_t r = loopRestartMs();
        if (p != 0 && (p < r || p >= loopEndMs()))
            seekMs(r);
    }
    endNotified_ = false;
    fadeCompletePending_ = false;
    fadeAfter_ = FadeAfterNone;
    if (fadeInEnabled_) {
        beginFadeIn();
    } else {
        fadeGain_ = 1.0f;
        fadeDir_ = 0;
    }
    // Raised before the stream starts: the output may render its first periods
    // inside outputStart, and a song that ends there must be able to clear it.
    playing_ = true;
    if (!outputStart())
        playing_ = false;
}

void sorvane_engine::pause()
{
    if (!deviceReady_)
        return;
    if (playing_ && fadeOutEnabled_ && fadeDir_ >= 0) {
        requestFadeOut(FadeAfterPause);
        return;
    }
    if (fadeDir_ < 0)
        return;
    outputStop();
    playing_ = false;
    fadeDir_ = 0;
}

void sorvane_engine::pauseAtStart()
{
    if (!deviceReady_)
        return;
    fadeDir_ = 0;
    fadeAfter_ = FadeAfterNone;
    fadeCompletePending_ = false;
    outputStop();
    playing_ = false;
    fadeGain_ = fadeInEnabled_ ? 0.0f : 1.0f;
    seekMs(0);
}

void sorvane_engine::stop()
{
    if (!deviceReady_)
        return;
    if (playing_ && fadeOutEnabled_ && fadeDir_ >= 0) {
        requestFadeOut(FadeAfterStop);
        return;
    }
    if (fadeDir_ < 0) {
        int expected = FadeAfterPause;
        fadeAfter_.compare_exchange_strong(expected, FadeAfterStop);
        return;
    }
    outputStop();
    playing_ = false;
    fadeDir_ = 0;
    fadeGain_ = fadeInEnabled_ ? 0.0f : 1.0f;
    seekMs(hasLoop() ? loopRestartMs() : 0);
}

void sorvane_engine::seekMs(int64_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fileOpen_ || sampleRate_ == 0)
        return;
    uint64_t target = msToFrames(ms);
    const uint64_t length = lengthFrames_;
    if (length > 0 && target > length)
        target = length;
    seekToFrameUnlocked(target);
}

// ---- parameters ----

void sorvane_engine::setVolume(int percent)
{
    volume_ = float(std::clamp(percent, 0, 100)) / 100.0f;
}

void sorvane_engine::setPitchSemiTones(int semitones)
{
    pitchSemiTones_ = std::clamp(semitones, -12, 12);
    std::lock_guard<std::mutex> lock(mutex_);
    applyDspParamsUnlocked();
}

void sorvane_engine::setPitchCents(int cents)
{
    pitchCents_ = std::clamp(cents, -50, 50);
    std::lock_guard<std::mutex> lock(mutex_);
    applyDspParamsUnlocked();
}

void sorvane_engine::setTempoPercent(int percent)
{
    tempoPercent_ = std::clamp(percent, 25, 225);
    std::lock_guard<std::mutex> lock(mutex_);
    applyDspParamsUnlocked();
}

void sorvane_engine::setLoopRangeMs(int64_t startMs, int64_t endMs)
{
    if (!fileOpen_ || sampleRate_ == 0 || startMs >= endMs) {
        clearLoop();
        return;
    }
    const uint64_t length = lengthFrames_;
    uint64_t a = msToFrames(startMs);
    uint64_t b = msToFrames(endMs);
    if (length > 0) {
        a = std::min(a, length);
        b = std::min(b, length);
    }
    if (a < b) {
        loopStartFrames_ = a;
        loopEndFrames_ = b;
    } else {
        clearLoop();
    }
}

void sorvane_engine::clearLoop()
{
    loopStartFrames_ = 0;
    loopEndFrames_ = 0;
}

int64_t sorvane_engine::loopRestartMs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return framesToMs(loopRestartFrameUnlocked());
}
