/*
 * Picks and drives the audio output: a PulseOutput stream to the default or a chosen sink, a
 * driver player, or an offline mode with no device. choose only records the wanted output. open
 * closes whatever is open, tries the driver first, then the server. start, stop and close act on
 * whichever is open. A dead-output flag, read through sorvane_pulse_output_is_dead, turns close,
 * start, stop and needsRecovery away from calling into a failed output.
 */
#include "output_controller.h"

#include "asio_host.h"
#include "asio_output.h"
#include "pulse_output.h"
#include "pulse_sinks.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

OutputController::OutputController(PeriodFn period, DriverRenderFn driverRender, void* user)
    : period_(period), driverRender_(driverRender), user_(user), server_(std::make_unique<PulseOutput>())
{
    // The hotplug watch lives as long as the controller; the destructor stops it only after close.
    sorvane_pulse_hotplug_start();
    sorvane_asio_install_guard(pthread_self());
}

OutputController::~OutputController()
{
    close();
    sorvane_pulse_hotplug_stop();
}

int OutputController::list(sorvane_output_endpoint* out, int cap, char* note, int noteCap)
{
    if (note && noteCap > 0)
        note[0] = '\0';
    if (!out || cap < 1)
        return 0;
    // Entry 0 is always the system default. Sinks and then driver endpoints fill from index 1 up
    // to cap, each append returning the new count.
    std::memset(&out[0], 0, sizeof out[0]);
    out[0].kind = SORVANE_OUT_DEFAULT;
    std::snprintf(out[0].name, sizeof out[0].name, "%s", "系统默认");
    out[0].channel_l = -1;
    out[0].channel_r = -1;
    if (cap == 1)
        return 1;
    const int count = sorvaneAppendPulseSinks(out, 1, cap);
    std::vector<std::string> unanswered;
    const int total = sorvaneAppendAsioEndpoints(out, count, cap, &unanswered);
    if (note && noteCap > 0) {
        std::string text;
        for (const std::string& name : unanswered)
            text += (text.empty() ? "" : "\n") + ("ASIO · " + name + " · 服务器没有响应");
        // noteCap - 1 leaves room for the terminator; e.g. noteCap 10 keeps at most 9 bytes of the
        // note.
        size_t n = std::min(text.size(), size_t(noteCap - 1));
        // Never cut a UTF-8 character in two.
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(note, text.data(), n);
        note[n] = '\0';
    }
    return total;
}

void OutputController::choose(int kind, const char* id, int channelL, int channelR)
{
    // A new choice makes keepsFor answer false until open runs with it.
    openAsChosen_ = false;
    kind_ = kind;
    id_ = id ? id : "";
    channelL_ = channelL;
    channelR_ = channelR;
}

void OutputController::chosen(int* kind, char* id, int idCap, int* channelL, int* channelR) const
{
    if (kind)
        *kind = kind_;
    if (id && idCap > 0)
        std::snprintf(id, size_t(idCap), "%s", id_.c_str());
    if (channelL)
        *channelL = channelL_;
    if (channelR)
        *channelR = channelR_;
}

bool OutputController::open(uint32_t rate, char* err, int errCap, bool driverFallback)
{
    // The guard spans the whole reopen; needsRecovery checks isSwitching, so it reports nothing
    // while this runs.
    auto guard = switching();
    close();
    openRate_ = rate;
    if (offline_) {
        mode_ = Offline;
        ready_ = true;
        openAsChosen_ = true;
        return true;
    }
    // A driver that fails to open leaves its text in err; the default output plays instead.
    const bool wantsDriver = kind_ == SORVANE_OUT_ASIO;
    // With the output flagged dead the driver is skipped and the server path is tried instead.
    if (wantsDriver && !sorvane_pulse_output_is_dead()) {
        if (openDriver(rate, err, errCap)) {
            openAsChosen_ = true;
            return true;
        }
        if (!driverFallback)
            return false;
    }
    const bool explicitSink = kind_ == SORVANE_OUT_WASAPI && !id_.empty();
    bool ok = server_->init(rate, explicitSink ? id_.c_str() : nullptr, period_, user_);
    // A wanted driver that fell back to the server does not count as chosen. keepsFor then returns
    // false and a later open tries the driver again.
    bool asChosen = ok && !wantsDriver;
    // A named sink that fails is retried on the server's default; asChosen stays false then.
    if (!ok && explicitSink)
        ok = server_->init(rate, nullptr, period_, user_);
    if (!ok) {
        if (err && errCap > 0)
            std::snprintf(err, size_t(errCap), "%s", "无法打开音频输出设备");
        return false;
    }
    mode_ = Server;
    ready_ = true;
    openAsChosen_ = asChosen;
    sorvane_audio_guard_set(1);
    sorvane_pulse_clear_output_dead();
    // The server is reachable again: a watch that lost it reconnects.
    sorvane_pulse_hotplug_revive();
    return true;
}

bool OutputController::openDriver(uint32_t rate, char* err, int errCap)
{
    auto player = std::make_unique<sorvane_asio::Player>();
    if (!player->open(id_, double(rate), channelL_, channelR_, driverRender_, user_, err, errCap))
        return false;
    driver_ = std::move(player);
    mode_ = Driver;
    ready_ = true;
    sorvane_audio_guard_set(1);
    sorvane_pulse_clear_output_dead();
    return true;
}

void OutputController::closeDriver()
{
    if (sorvane_pulse_output_is_dead()) {
        // The driver may be what failed: let go of it without another call,
        // and keep the player allocated for a driver thread still inside it.
        driver_->abandon();
        sorvane_asio::retirePlayer(driver_.release());
    } else {
        driver_->close();
        driver_.reset();
    }
    sorvane_audio_guard_set(0);
}

bool OutputController::keepsFor(uint32_t rate) const
{
    // Tells whether the open output can go on unchanged; e.g. opened at 44100 and asked for 48000,
    // it returns false.
    if (!ready_ || !openAsChosen_ || rate != openRate_ || sorvane_pulse_output_is_dead())
        return false;
    switch (mode_.load()) {
    case Offline:
        return true;
    case Server:
        return server_->connected();
    case Driver:
        return driver_ != nullptr;
    default:
        return false;
    }
}

void OutputController::close()
{
    openAsChosen_ = false;
    // Setting the mode to None first makes queuedFrames report 0 while the stream is torn down.
    const int mode = mode_.exchange(None);
    if (driver_) {
        closeDriver();
    } else if (ready_) {
        offlineStarted_ = false;
        if (mode == Server) {
            // Stopping first leaves the render path idle before the stream goes away.
            server_->stop();
            server_->uninit();
            sorvane_audio_guard_set(0);
        }
    }
    ready_ = false;
}

bool OutputController::start()
{
    if (driver_)
        return !sorvane_pulse_output_is_dead() && driver_->start();
    if (offline_) {
        offlineStarted_ = ready_.load();
        return offlineStarted_;
    }
    return server_->start();
}

void OutputController::stop()
{
    if (driver_) {
        if (!sorvane_pulse_output_is_dead())
            driver_->stop();
        return;
    }
    if (offline_)
        offlineStarted_ = false;
    else
        server_->stop();
}

bool OutputController::needsRecovery(bool playing)
{
    // A stalled driver during playback becomes the dead flag, which then asks for recovery once
    // the output is ready and no switch runs.
    if (driver_ && playing && sorvane_asio_output_stalled())
        sorvane_pulse_mark_output_dead();
    if (sorvane_pulse_output_is_dead())
        return ready_ && !isSwitching();
    // A stream found stopped while playing restarts on the chosen output.
    return playing && ready_ && mode_ == Server && server_->state() == PulseOutput::State::Stopped;
}

void OutputController::giveUpDeadChoice()
{
    // Only a named sink or a driver choice is dropped; the default stays, so the next open uses
    // the server's default.
    if (sorvane_pulse_output_is_dead() && (kind_ == SORVANE_OUT_WASAPI || kind_ == SORVANE_OUT_ASIO)) {
        kind_ = SORVANE_OUT_DEFAULT;
        id_.clear();
    }
}

uint64_t OutputController::queuedFrames() const
{
    return mode_.load(std::memory_order_acquire) == Server ? server_->queuedFrames() : 0;
}
