/*
 * Lists the outputs and runs the engine's device life cycle. startDevice stops what runs and opens
 * the chosen output: a professional driver first when one is chosen, else the server's stream on
 * an explicit sink, then on the default one. checkOutputHealth reads the process-wide dead flag
 * and the stream's state and calls recoverPlaybackDevice, which reopens through startDevice and
 * plays again. Each (re)start holds an OutputSwitchGuard on outputSwitchDepth_, so that check
 * never recovers in the middle of another switch.
 */
#include "engine.h"

#include "asio_host.h"
#include "asio_output.h"

#include "output_guard.h"
#include "pulse_output.h"
#include "pulse_sinks.h"

#include <cstdio>
#include <cstring>

namespace {

// For cap above zero, snprintf always ends dst with a terminator and truncates longer text; a null
// src gives an empty string.
void copyText(char* dst, size_t cap, const char* src)
{
    std::snprintf(dst, cap, "%s", src ? src : "");
}

} // namespace

// Entry 0 is always the default record, with channels -1. The server's sinks are appended from
// index 1 and the drivers' endpoints after them; each appender takes the count so far and returns
// the new one. With cap 1 only the default comes back.
int sorvane_list_outputs(sorvane_output_endpoint* out, int cap)
{
    if (!out || cap < 1)
        return 0;
    std::memset(&out[0], 0, sizeof out[0]);
    out[0].kind = SORVANE_OUT_DEFAULT;
    copyText(out[0].name, sizeof out[0].name, "系统默认");
    out[0].channel_l = -1;
    out[0].channel_r = -1;
    if (cap == 1)
        return 1;
    const int count = sorvaneAppendPulseSinks(out, 1, cap);
    return sorvaneAppendAsioEndpoints(out, count, cap);
}

// The driver path is skipped while the output is marked dead. Success on the server path sets the
// crash guard's flag, clears the dead mark and revives the hot-plug watch.
bool sorvane_engine::startDevice(char* err, int errCap)
{
    OutputSwitchGuard guard(outputSwitchDepth_);
    stopDevice();
    if (offlineOutput_) {
        deviceReady_ = true;
        return true;
    }
    // A driver that fails to open leaves its text in err; the default output plays instead.
    if (outputKind_ == SORVANE_OUT_ASIO && !sorvane_pulse_output_is_dead() && startAsioDevice(err, errCap))
        return true;
    // Only a WASAPI choice with an id names a sink; if that sink fails, the default sink is tried
    // once before giving up.
    const bool explicitSink = outputKind_ == SORVANE_OUT_WASAPI && !outputId_.empty();
    bool ok = device_->init(sampleRate_, explicitSink ? outputId_.c_str() : nullptr, &dataCallback, this);
    if (!ok && explicitSink)
        ok = device_->init(sampleRate_, nullptr, &dataCallback, this);
    if (!ok) {
        sorvaneWriteError(err, errCap, "无法打开音频输出设备");
        return false;
    }
    deviceReady_ = true;
    sorvane_audio_guard_set(1);
    sorvane_pulse_clear_output_dead();
    // The server is reachable again: a watch that lost it reconnects.
    sorvane_pulse_hotplug_revive();
    return true;
}

// Clears playing_ and freezes the fade at its current gain, with no exchange or completion
// pending, then closes whichever output is open.
void sorvane_engine::stopDevice()
{
    playing_ = false;
    fade_.hold(fade_.gain());
    fade_.exchangeAfter(FadeRamp::None);
    fade_.setCompletePending(false);
    if (asioPlayer_) {
        stopAsioDevice();
        deviceReady_ = false;
    } else if (deviceReady_) {
        offlineStarted_ = false;
        if (!offlineOutput_) {
            // Stopping first leaves the render path idle before the stream goes away.
            device_->stop();
            device_->uninit();
            sorvane_audio_guard_set(0);
        }
        deviceReady_ = false;
    }
    events_.discardEnded();
}

bool sorvane_engine::outputStart()
{
    if (asioPlayer_)
        return !sorvane_pulse_output_is_dead() && asioPlayer_->start();
    if (offlineOutput_) {
        offlineStarted_ = deviceReady_.load();
        return offlineStarted_;
    }
    return device_->start();
}

void sorvane_engine::outputStop()
{
    if (asioPlayer_) {
        // Marking dead has already detached the driver host, so the player is left alone.
        if (!sorvane_pulse_output_is_dead())
            asioPlayer_->stop();
        return;
    }
    if (offlineOutput_)
        offlineStarted_ = false;
    else
        device_->stop();
}

void sorvane_engine::checkOutputHealth()
{
    // A driver that stalls while playing is marked dead, which also detaches its host; a dead
    // output is reopened only when one is open and no switch runs.
    if (asioPlayer_ && playing_ && sorvane_asio_output_stalled())
        sorvane_pulse_mark_output_dead();
    if (sorvane_pulse_output_is_dead()) {
        if (deviceReady_ && outputSwitchDepth_ == 0)
            recoverPlaybackDevice();
        return;
    }
    // A stream found stopped while playing restarts on the chosen output.
    if (playing_ && deviceReady_ && !asioPlayer_ && !offlineOutput_
        && device_->state() == PulseOutput::State::Stopped)
        recoverPlaybackDevice();
}

void sorvane_engine::recoverPlaybackDevice()
{
    if (!fileOpen_ || outputSwitchDepth_ > 0)
        return;
    OutputSwitchGuard guard(outputSwitchDepth_);
    // Saved first because stopDevice, called by startDevice, clears playing_.
    const bool wasPlaying = playing_;
    // A dead explicit choice is given up for the system default.
    if (sorvane_pulse_output_is_dead() && (outputKind_ == SORVANE_OUT_WASAPI || outputKind_ == SORVANE_OUT_ASIO)) {
        outputKind_ = SORVANE_OUT_DEFAULT;
        outputId_.clear();
    }
    // Error text is collected here and dropped; on failure playback stays stopped.
    char scratch[256] = {};
    if (startDevice(scratch, sizeof scratch)) {
        if (wasPlaying)
            play();
    } else {
        playing_ = false;
    }
}

// The choice is stored first, so with no file open it takes effect only at the next startDevice; a
// failed reopen returns SORVANE_ERR and keeps the new choice.
int sorvane_engine::setOutput(int kind, const char* id, int channelL, int channelR, char* err, int errCap)
{
    OutputSwitchGuard guard(outputSwitchDepth_);
    const bool wasPlaying = playing_;
    outputKind_ = kind;
    outputId_ = id ? id : "";
    outputChL_ = channelL;
    outputChR_ = channelR;
    if (!fileOpen_)
        return SORVANE_OK;
    if (!startDevice(err, errCap))
        return SORVANE_ERR;
    if (wasPlaying)
        play();
    return SORVANE_OK;
}

void sorvane_engine::getOutput(int* kind, char* id, int idCap, int* channelL, int* channelR) const
{
    if (kind)
        *kind = outputKind_;
    if (id && idCap > 0)
        copyText(id, size_t(idCap), outputId_.c_str());
    if (channelL)
        *channelL = outputChL_;
    if (channelR)
        *channelR = outputChR_;
}
