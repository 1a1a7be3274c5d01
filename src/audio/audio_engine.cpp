/*
 * Wraps one playback core handle in a QObject. The constructor creates the core, registers
 * coreEvent with this object as the user pointer, and starts a timer whose ticks call the core's
 * poll. During a poll the core reports events through coreEvent to handleCoreEvent, which turns
 * them into signals. Most other methods pass core_ straight to one core call and turn C ints into
 * bools. openFile and setOutput check core_ first and turn the core's error buffer into a message.
 * File paths cross as native bytes through nativePath and pathFromNative, while output ids and
 * names cross as UTF-8.
 */
#include "audio/audio_engine.h"

#include "library/native_names.h"
#include "sorvane_core.h"

#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

namespace {

// Timer period for polling; core callbacks, and so the three signals, are delivered only from
// these ticks.
constexpr int kPollIntervalMs = 16;
// Size of the buffer the core writes error text into in openFile and setOutput.
constexpr int kErrorCapacity = 512;
// Buffer for the output id in currentOutput; qstrnlen keeps the read inside it even if the core
// writes no terminator.
constexpr int kIdCapacity = 256;
constexpr int kMaxOutputs = 256;

// C-callable trampoline given to the core; user is the AudioEngine passed with it at registration.
void coreEvent(void* user, int event, const char* message)
{
    static_cast<AudioEngine*>(user)->handleCoreEvent(event, message);
}

} // namespace

AudioEngine::AudioEngine(QObject* parent)
    : QObject(parent)
    , core_(sorvane_create())
    , poll_(new QTimer(this))
{
    // Without a core no callback is registered, so no signal ever fires; the timer still runs, and
    // its lambda checks core_ on every tick.
    if (core_)
        sorvane_set_event_callback(core_, &coreEvent, this);
    connect(poll_, &QTimer::timeout, this, [this] {
        if (core_)
            sorvane_poll(core_);
    });
    poll_->start(kPollIntervalMs);
}

// The timer stops before the core is destroyed, so no later tick can poll a freed handle.
AudioEngine::~AudioEngine()
{
    poll_->stop();
    sorvane_destroy(core_);
    core_ = nullptr;
}

// Event codes other than these three are ignored; a null error message becomes an empty string.
void AudioEngine::handleCoreEvent(int event, const char* message)
{
    switch (event) {
    case SORVANE_EVENT_ENDED:
        emit playbackEnded();
        break;
    case SORVANE_EVENT_LOOP_WRAPPED:
        emit loopWrapped();
        break;
    case SORVANE_EVENT_ERROR:
        emit errorOccurred(message ? QString::fromUtf8(message) : QString());
        break;
    default:
        break;
    }
}

bool AudioEngine::openFile(const QString& path, QString* errorMessage)
{
    if (!core_) {
        if (errorMessage)
            *errorMessage = QStringLiteral("无法打开音频输出设备");
        return false;
    }
    // Zero-filled so that err[0] tells whether the core wrote any text before failing.
    char err[kErrorCapacity] = {};
    // By its bytes: the name may not be UTF-8.
    if (sorvane_open_path(core_, nativePath(path).constData(), err, kErrorCapacity) == SORVANE_OK)
        return true;
    // When the core gave no text, a fixed fallback message is used instead.
    if (errorMessage)
        *errorMessage = err[0] ? QString::fromUtf8(err) : QStringLiteral("无法打开音频文件");
    return false;
}

// These forwarders pass core_ unchecked, even when creation failed and it is null.
void AudioEngine::play() { sorvane_play(core_); }
void AudioEngine::pause() { sorvane_pause(core_); }
void AudioEngine::pauseAtStart() { sorvane_pause_at_start(core_); }
void AudioEngine::stop() { sorvane_stop(core_); }
void AudioEngine::closeFile() { sorvane_close(core_); }
void AudioEngine::seekMs(qint64 ms) { sorvane_seek_ms(core_, ms); }
void AudioEngine::setVolume(int percent) { sorvane_set_volume(core_, percent); }
void AudioEngine::setFadeInEnabled(bool enabled) { sorvane_set_fade_in(core_, enabled ? 1 : 0); }
void AudioEngine::setFadeOutEnabled(bool enabled) { sorvane_set_fade_out(core_, enabled ? 1 : 0); }
void AudioEngine::setPitchSemiTones(int semitones) { sorvane_set_pitch(core_, semitones); }
void AudioEngine::setPitchCents(int cents) { sorvane_set_pitch_cents(core_, cents); }
void AudioEngine::setTempoPercent(int percent) { sorvane_set_tempo(core_, percent); }
void AudioEngine::setHighQualityStretch(bool on)
{
    sorvane_set_stretch_quality(core_, on ? SORVANE_STRETCH_HIGH : SORVANE_STRETCH_STANDARD);
}
void AudioEngine::setLoopRangeMs(qint64 startMs, qint64 endMs) { sorvane_set_loop_ms(core_, startMs, endMs); }
void AudioEngine::clearLoop() { sorvane_clear_loop(core_); }
void AudioEngine::setLoopPreRollMs(qint64 ms) { sorvane_set_loop_preroll_ms(core_, ms); }
void AudioEngine::setLoopGapMs(qint64 ms) { sorvane_set_loop_gap_ms(core_, ms); }

bool AudioEngine::isPlaying() const { return sorvane_is_playing(core_) != 0; }
bool AudioEngine::isFadingOut() const { return sorvane_is_fading_out(core_) != 0; }
bool AudioEngine::fadeInEnabled() const { return sorvane_fade_in_enabled(core_) != 0; }
bool AudioEngine::fadeOutEnabled() const { return sorvane_fade_out_enabled(core_) != 0; }
bool AudioEngine::hasFile() const { return sorvane_has_file(core_) != 0; }
bool AudioEngine::hasLoop() const { return sorvane_has_loop(core_) != 0; }
qint64 AudioEngine::durationMs() const { return sorvane_duration_ms(core_); }
qint64 AudioEngine::positionMs() const { return sorvane_position_ms(core_); }
qint64 AudioEngine::loopStartMs() const { return sorvane_loop_start_ms(core_); }
qint64 AudioEngine::loopEndMs() const { return sorvane_loop_end_ms(core_); }
qint64 AudioEngine::loopRestartMs() const { return sorvane_loop_restart_ms(core_); }
qint64 AudioEngine::loopPreRollMs() const { return sorvane_loop_preroll_ms(core_); }
qint64 AudioEngine::loopGapMs() const { return sorvane_loop_gap_ms(core_); }
int AudioEngine::pitchSemiTones() const { return sorvane_pitch(core_); }
int AudioEngine::pitchCents() const { return sorvane_pitch_cents(core_); }
int AudioEngine::tempoPercent() const { return sorvane_tempo(core_); }
// Only the high setting reads as true; any other value the core returns counts as standard.
bool AudioEngine::highQualityStretch() const { return sorvane_stretch_quality(core_) == SORVANE_STRETCH_HIGH; }

QString AudioEngine::currentPath() const
{
    const char* path = sorvane_current_path(core_);
    return path ? pathFromNative(QByteArray(path)) : QString(); // as opened: the file system's bytes
}

// The trailing () value-initialises every record, so unused records and unwritten fields are zero.
QList<AudioEngine::OutputEndpoint> AudioEngine::listOutputs(QStringList* unanswered)
{
    // 256 records of about half a kilobyte: too large for the stack.
    std::unique_ptr<sorvane_output_endpoint[]> records(new sorvane_output_endpoint[kMaxOutputs]());
    char note[1024] = {};
    // The clamp turns a negative return into an empty list and caps an over-large count; for
    // example, a return of -1 gives 0 endpoints.
    const int count =
        std::clamp(sorvane_list_outputs_ex(records.get(), kMaxOutputs, note, int(sizeof note)), 0, kMaxOutputs);
    // The note holds newline-separated lines; empty lines are dropped, so an empty note gives an
    // empty list.
    if (unanswered)
        *unanswered = QString::fromUtf8(note).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<OutputEndpoint> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        const sorvane_output_endpoint& r = records[i];
        OutputEndpoint e;
        e.kind = r.kind;
        e.id = QString::fromUtf8(r.id, qstrnlen(r.id, sizeof(r.id)));
        e.name = QString::fromUtf8(r.name, qstrnlen(r.name, sizeof(r.name)));
        e.channelL = r.channel_l;
        e.channelR = r.channel_r;
        result.append(e);
    }
    return result;
}

// The id is sent as UTF-8, the same encoding listOutputs decodes it from.
bool AudioEngine::setOutput(const OutputEndpoint& endpoint, QString* errorMessage)
{
    if (!core_) {
        if (errorMessage)
            *errorMessage = QStringLiteral("无法打开音频输出设备");
        return false;
    }
    char err[kErrorCapacity] = {};
    const QByteArray id = endpoint.id.toUtf8();
    if (sorvane_set_output(core_, endpoint.kind, id.constData(), endpoint.channelL, endpoint.channelR, err,
                           kErrorCapacity) == SORVANE_OK)
        return true;
    if (errorMessage)
        *errorMessage = err[0] ? QString::fromUtf8(err) : QStringLiteral("无法切换输出通道");
    return false;
}

AudioEngine::OutputEndpoint AudioEngine::currentOutput() const
{
    OutputEndpoint e;
    // Zero-filled so that a core that writes nothing yields an empty id; kind and channels keep
    // the struct defaults if left untouched.
    char id[kIdCapacity] = {};
    sorvane_get_output(core_, &e.kind, id, kIdCapacity, &e.channelL, &e.channelR);
    e.id = QString::fromUtf8(id, qstrnlen(id, sizeof(id)));
    return e;
}
