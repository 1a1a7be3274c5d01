/*
 * Drives playback for the transport bar: it opens queue entries in the AudioEngine and keeps the
 * controls, the waveform widget and the library in step. playIndex is the one path that opens a
 * song. advanceTo wraps it to step past songs that fail, and onNext, onPrev and onEnded pick the
 * index from the Playlist. Per-song tempo, A/B marks and cents are loaded by applyTrackPlayback
 * and written back by persistCurrentTrackPlayback; applyingPlayback_ stops slider handlers from
 * writing while values are being loaded. The A/B marks reach the engine and the waveform only
 * through applyLoopToEngine.
 */
#include "ui/transport/transport_controller.h"

#include "audio/audio_engine.h"
#include "audio/waveform_builder.h"
#include "key/key_id.h"
#include "library/library.h"
#include "library/library_paths.h"
#include "library/native_names.h"
#include "player/play_mode.h"
#include "player/playlist.h"
#include "ui/looks/app_icons.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/tracks/track_texts.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/transport/wave_ui.h"
#include "ui/transport/waveform_widget.h"
#include "ui/window/preference_values.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

const QString kBoxTitle = QStringLiteral("Sorvane播放器");

// Example: 2 gives "+2"; -3 and 0 are printed as they are.
QString signedText(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

void setIcon(QToolButton* button, const QIcon& icon)
{
    if (button)
        button->setIcon(icon);
}

// Blocking signals sets the value without running the change handlers, which would write to the
// engine or the library a second time.
void setSliderQuietly(QSlider* slider, int value)
{
    if (!slider)
        return;
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

// Any value other than 0, 2, 3 and 4 shares the default icon.
QIcon modeIcon(int mode, const QColor& ink)
{
    switch (mode) {
    case 0:
        return AppIcons::modePlayOrder(ink);
    case 2:
        return AppIcons::modeShuffle(ink);
    case 3:
        return AppIcons::modeRepeatOne(ink);
    case 4:
        return AppIcons::modeStopAfterOne(ink);
    default:
        return AppIcons::modeSequential(ink);
    }
}

} // namespace

// This is piecewise linear, so 100% sits at the slider's midpoint: 25–100% fill the lower half and
// 100–225% the upper half. Example: 50% lands at mid/3. Percents are clamped to 25–225 first.
int tempoToSliderPos(int percent)
{
    const int p = std::clamp(percent, 25, 225);
    const int mid = kTempoSliderMax / 2;
    if (p > 100)
        return mid + int(std::lround(mid * (p - 100) / 125.0));
    return int(std::lround(mid * (p - 25) / 75.0));
}

// This is the inverse of tempoToSliderPos. After rounding, not every percent has a slider position
// of its own. Example: position mid gives 100, and 0 gives 25.
int sliderPosToTempo(int position)
{
    const int s = std::clamp(position, 0, kTempoSliderMax);
    const int mid = kTempoSliderMax / 2;
    if (s > mid)
        return int(std::lround(double(s - mid) / mid * 125.0)) + 100;
    return int(std::lround(double(s) / mid * 75.0)) + 25;
}

// Example: 3725000 ms gives "1:02:05" and 125000 gives "02:05"; a negative value prints "00:00".
QString formatMs(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 h = ms / 3600000;
    const qint64 m = (ms / 1000 % 3600) / 60;
    const qint64 s = ms / 1000 % 60;
    if (h >= 1)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

TransportController::TransportController(const ControlBarUi& controls, const WaveUi& wave, QWidget* window,
                                         AudioEngine& engine, Library& library, Playlist& playlist, QObject* parent)
    : QObject(parent), controls_(controls), wave_(wave), window_(window), engine_(engine), library_(library),
      playlist_(playlist)
{
}

// This is nullptr when the view is not a WaveformWidget, so every caller checks it.
WaveformWidget* TransportController::waveform() const { return qobject_cast<WaveformWidget*>(wave_.waveformView); }

void TransportController::warn(const QString& text)
{
    QMessageBox::warning(window_, kBoxTitle, text);
}

void TransportController::startTick()
{
    if (controls_.tick)
        controls_.tick->start();
}

void TransportController::stopTick()
{
    if (controls_.tick)
        controls_.tick->stop();
}

qint64 TransportController::engineDuration() const { return engine_.durationMs(); }

// ---- opening ----

bool TransportController::playIndex(int index, bool autoPlay, bool userPick, bool quiet)
{
    if (index < 0 || index >= playlist_.size())
        return false;
    const QString path = playlist_.paths().at(index);
    // These checks return before anything changes. quiet only suppresses the warning box;
    // advanceTo uses it so it can report all its skips at once.
    if (!isSupportedAudioPath(path)) {
        if (!quiet)
            warn(QStringLiteral("仅支持 MP3、WAV、FLAC"));
        return false;
    }
    if (!isNativeFile(path)) {
        if (!quiet)
            warn(QStringLiteral("文件不存在：\n%1").arg(readableName(path)));
        return false;
    }
    // The outgoing song's settings are stored while the engine still holds its path, because
    // persistCurrentTrackPlayback reads engine_.currentPath().
    if (engine_.hasFile() && engine_.currentPath() != path)
        persistCurrentTrackPlayback();
    // onEnded ignores ended signals until kIgnoreEndedMs has passed from here.
    ignoreEndedUntil_.setRemainingTime(kIgnoreEndedMs);
    // A refusal from the queue returns false with no warning.
    if (!playlist_.setCurrentIndex(index, userPick))
        return false;

    QString error;
    if (!engine_.openFile(playlist_.currentPath(), &error)) {
        // The facade closed the previous song: show none rather than a stale one.
        stopTick();
        showNoSong();
        markSongFault(path, SongFault::Unplayable);
        if (!quiet)
            warn(error);
        return false;
    }
    const QString open = playlist_.currentPath();
    if (library_.songFault(open) == SongFault::Unplayable)
        markSongFault(open, SongFault::None); // the file was mended or replaced
    refreshHeader();
    // The new length is set and the zoom reset before requestWaveform, which also clears the old
    // peaks and shows loading.
    if (WaveformWidget* w = waveform()) {
        w->setDurationMs(engineDuration());
        w->resetZoom();
    }
    requestWaveform(open);
    const qint64 duration = engineDuration();
    // These length checks are skipped while a session is being restored.
    if (duration > 0 && !restoringSession()) {
        const LibraryTrack* t = library_.trackByPath(open);
        // If the stored length is far shorter than the header's, the song is marked truncated and
        // the shorter length kept. Any other difference takes the header's length.
        if (t && isCutShort(t->durationMs, duration)) {
            // A length an earlier playback found beats the header; a full play corrects it back.
            markSongFault(open, SongFault::Truncated);
        } else if (t && t->durationMs != duration) {
            library_.setDurationMs(open, duration);
            emit trackDurationRecorded(open);
        }
    }
    // This applies the song's stored tempo, marks and cents and seeks to 0; it runs after the open
    // because it drives the engine.
    applyTrackPlayback(open);
    emit currentTrackChanged(open);
    // Only an autoplayed open marks the song as played. Otherwise the engine waits paused at the
    // start.
    if (autoPlay) {
        engine_.play();
        startTick();
        noteTrackPlayed(open);
    } else {
        engine_.pauseAtStart();
        stopTick();
    }
    updateButtons();
    emit sessionSelectionChanged();
    return true;
}

bool TransportController::playPath(const QString& path, bool autoPlay, bool userPick, bool quiet)
{
    // A path not in the queue returns false without a warning.
    const int index = playlist_.indexOfPath(path);
    if (index < 0)
        return false;
    return playIndex(index, autoPlay, userPick, quiet);
}

// ---- per-song memory ----

void TransportController::applyTrackPlayback(const QString& path)
{
    // While this flag is set, onTempoChanged and onCentsChanged skip storing, so loading values
    // does not write them back.
    applyingPlayback_ = true;
    const TrackPlayback pb = library_.trackPlayback(path);
    if (controls_.tempoSlider)
        controls_.tempoSlider->setValue(tempoToSliderPos(pb.tempoPercent));
    // The engine gets the tempo read back from the slider, so it plays what the slider's rounded
    // position shows. With no slider it gets the stored percent.
    engine_.setTempoPercent(controls_.tempoSlider ? sliderPosToTempo(controls_.tempoSlider->value()) : pb.tempoPercent);
    markAMs_ = pb.markAMs;
    markBMs_ = pb.markBMs;
    // The loop is applied only after both marks are loaded, so the engine never sees half a pair.
    applyLoopToEngine();
    updateAbLabel();
    engine_.seekMs(0);
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(0);
    // Semitones come from the slider and are shared by all songs, unlike the per-song cents below.
    if (controls_.pitchSlider)
        engine_.setPitchSemiTones(controls_.pitchSlider->value());
    // A correction made for one song must not carry over to the next.
    const LibraryTrack* track = library_.trackByPath(path);
    // A song with no stored cents is played at 0.
    const int cents = track && track->pitchCents ? *track->pitchCents : 0;
    if (controls_.centsSlider)
        controls_.centsSlider->setValue(cents);
    engine_.setPitchCents(controls_.centsSlider ? controls_.centsSlider->value() : cents);
    // The flag is cleared before the labels update, since updating labels stores nothing.
    applyingPlayback_ = false;
    updatePitchLabel();
    updateCentsLabel();
    updateTempoLabel();
}

void TransportController::persistCurrentTrackPlayback()
{
    // Nothing is stored with no file open, while values are being applied, or while a session is
    // restored.
    if (!engine_.hasFile() || applyingPlayback_ || restoringSession())
        return;
    const QString path = engine_.currentPath();
    TrackPlayback pb = library_.trackPlayback(path);
    if (controls_.tempoSlider)
        pb.tempoPercent = sliderPosToTempo(controls_.tempoSlider->value());
    pb.markAMs = markAMs_;
    pb.markBMs = markBMs_;
    // Position and bookmarks are always stored as 0 and empty.
    pb.positionMs = 0;
    pb.bookmarks.clear();
    // Stays unset (omitted from the file) until this song is played off its recorded pitch.
    const LibraryTrack* track = library_.trackByPath(path);
    // Cents are written only when the song already has a value or the slider is off 0, so a song
    // played at 0 keeps no entry.
    if (track && controls_.centsSlider && (track->pitchCents || controls_.centsSlider->value() != 0))
        library_.setPitchCents(path, controls_.centsSlider->value());
    const TrackPlayback stored = library_.trackPlayback(path);
    // Nothing changed: no write (a tempo drag passes many equal values).
    if (stored.tempoPercent == pb.tempoPercent && stored.markAMs == pb.markAMs && stored.markBMs == pb.markBMs &&
        stored.positionMs == 0 && stored.bookmarks.isEmpty())
        return;
    library_.setTrackPlayback(path, pb);
}

// ---- transport ----

void TransportController::onPlayPause()
{
    if (playlist_.isEmpty()) {
        // With an empty queue, play is handed on as a signal.
        emit playRequestedOnEmptyQueue();
        return;
    }
    if (!engine_.hasFile()) {
        const int current = playlist_.currentIndex();
        // With no song open, play opens the queue's current entry, or the first, as a user pick.
        playIndex(current >= 0 ? current : 0, true, true, false);
        return;
    }
    if (engine_.isPlaying()) {
        engine_.pause();
        persistCurrentTrackPlayback();
        // The tick is stopped only once the engine reports it is no longer playing; otherwise
        // onTick stops it later.
        if (!engine_.isPlaying())
            stopTick();
    } else {
        engine_.play();
        startTick();
        noteTrackPlayed(engine_.currentPath());
    }
    updateButtons();
}

void TransportController::onStop()
{
    if (!engine_.hasFile())
        return;
    // The engine goes back to the start paused. The settings are stored, and the playhead takes
    // the engine's own position.
    engine_.pauseAtStart();
    persistCurrentTrackPlayback();
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(engine_.positionMs());
    stopTick();
    updateButtons();
    emit stopped();
}

void TransportController::onNext()
{
    if (playlist_.isEmpty())
        return;
    if (playlist_.currentIndex() < 0) {
        playIndex(0, true, true, false);
        return;
    }
    // nextIndex(true) is the user's step; a negative index means there is nowhere to go, so
    // playback stops at the start.
    const int next = playlist_.nextIndex(true);
    if (next < 0)
        stopPlaybackKeepPosition(true);
    else
        advanceTo(next, true);
}

void TransportController::onPrev()
{
    if (playlist_.isEmpty())
        return;
    if (playlist_.currentIndex() < 0) {
        playIndex(0, true, true, false);
        return;
    }
    // A negative prevIndex makes advanceTo try nothing and return without a notice.
    advanceTo(playlist_.prevIndex(), false);
}

void TransportController::stopPlaybackKeepPosition(bool seekStart)
{
    // seekStart picks stopping at the start over pausing in place.
    if (seekStart)
        engine_.stop();
    else
        engine_.pause();
    if (!engine_.isPlaying()) {
        if (WaveformWidget* w = waveform())
            w->setPlayheadMs(engine_.positionMs());
        stopTick();
    }
    updateButtons();
}

void TransportController::onTick()
{
    // Compact views are synced on each tick. The playhead is left alone while seeking_, so a
    // drag's preview is not overwritten.
    emit compactSyncNeeded();
    if (!seeking_ && engine_.hasFile()) {
        if (WaveformWidget* w = waveform())
            w->setPlayheadMs(engine_.positionMs());
    }
    if (!engine_.isPlaying()) {
        stopTick();
        updateButtons();
    }
}

void TransportController::onEnded()
{
    // Ended signals within kIgnoreEndedMs of the last open are dropped.
    if (!ignoreEndedUntil_.hasExpired())
        return;
    // The engine's position is checked for an early end while it still sits where the song
    // stopped.
    noteWhereTheSongEnded();
    persistCurrentTrackPlayback();
    const int next = playlist_.nextIndex(false);
    if (next < 0) {
        stopPlaybackKeepPosition(true);
        // Stored again after the stop.
        persistCurrentTrackPlayback();
        return;
    }
    // When the next index is the current one, the song restarts in place without reopening, from
    // the loop's restart point if the engine has a loop.
    if (next != playlist_.currentIndex()) {
        advanceTo(next, true);
        return;
    }
    const qint64 restart = engine_.hasLoop() ? engine_.loopRestartMs() : 0;
    engine_.seekMs(restart);
    engine_.play();
    startTick();
    noteTrackPlayed(engine_.currentPath());
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(restart);
    updateButtons();
}

void TransportController::advanceTo(int index, bool forward)
{
    QStringList skipped;
    QSet<int> tried;
    bool opened = false;
    // tried ends the search when the play mode brings the queue back to a song that already
    // failed. Example: three songs that all fail are each tried once.
    while (index >= 0 && index < playlist_.size() && !tried.contains(index)) {
        tried.insert(index);
        if (playIndex(index, true, false, true)) {
            opened = true;
            break;
        }
        skipped << trackDisplayName(playlist_.paths().at(index));
        // Past the song that failed, in the queue's own order and play mode.
        playlist_.setCurrentIndex(index, false);
        // The next step is taken from the failed index just set as current.
        index = forward ? playlist_.nextIndex(true) : playlist_.prevIndex();
    }
    // With nothing skipped there is no notice; this includes the first try succeeding and an index
    // that was invalid from the start.
    if (skipped.isEmpty())
        return;
    // A song can still be loaded when playIndex failed before opening a file; it is stopped so it
    // does not keep playing after the failures.
    if (!opened && engine_.hasFile())
        stopPlaybackKeepPosition(true);
    const QString what = skipped.size() == 1 ? QStringLiteral("无法播放「%1」").arg(skipped.first())
                                             : QStringLiteral("%1 首歌曲无法播放").arg(skipped.size());
    emit noticeRaised(opened ? what + QStringLiteral("，已跳过") : what + QStringLiteral("，播放已停止"));
}

void TransportController::markSongFault(const QString& path, SongFault fault)
{
    // A missing file is shown as missing already.
    if (fault != SongFault::None && !QFileInfo(path).isFile())
        return;
    // The signal fires only when setSongFault reports a change.
    if (library_.setSongFault(path, fault))
        emit songFaultChanged(path);
}

bool TransportController::isCutShort(qint64 reachedMs, qint64 declaredMs)
{
    // Headers of compressed files give lengths a little off; a cut file ends far earlier.
    return reachedMs > 0 && declaredMs > 0 && reachedMs + std::max<qint64>(1000, declaredMs / 20) < declaredMs;
}

void TransportController::noteWhereTheSongEnded()
{
    if (!engine_.hasFile())
        return;
    const QString path = engine_.currentPath();
    const qint64 declared = engineDuration();
    const qint64 reached = engine_.positionMs();
    // A position of 0 or less says nothing about the file's length.
    if (reached <= 0)
        return;
    const LibraryTrack* t = library_.trackByPath(path);
    if (!isCutShort(reached, declared)) {
        // Played to the end the header gives: a length found short before was wrong.
        if (t && declared > 0 && t->durationMs != declared && library_.songFault(path) == SongFault::Truncated) {
            library_.setDurationMs(path, declared);
            markSongFault(path, SongFault::None);
            emit trackDurationRecorded(path);
        }
        return;
    }
    noteCutShort(path, reached);
}

void TransportController::noteCutShort(const QString& path, qint64 reachedMs)
{
    const LibraryTrack* t = library_.trackByPath(path);
    // The library takes the reached length as the song's length. The notice is raised only when
    // the song was not already marked truncated.
    if (t && t->durationMs != reachedMs) {
        library_.setDurationMs(path, reachedMs);
        emit trackDurationRecorded(path);
    }
    const bool known = library_.songFault(path) == SongFault::Truncated;
    markSongFault(path, SongFault::Truncated);
    if (!known)
        emit noticeRaised(
            QStringLiteral("「%1」文件不完整，只能播放到 %2").arg(trackDisplayName(path), formatMs(reachedMs)));
}

void TransportController::onWaveformEndFound(const QString& path, qint64 endMs)
{
    // The waveform builder's measured end is used only for the song still open.
    if (engine_.hasFile() && engine_.currentPath() == path && isCutShort(endMs, engineDuration()))
        noteCutShort(path, endMs);
}

// ---- seeking ----

void TransportController::onSeekPressed() { seeking_ = true; }

void TransportController::onWaveformSeek(qint64 ms)
{
    if (!engine_.hasFile())
        return;
    // During a drag only the playhead moves; the engine seeks on release.
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(std::clamp<qint64>(ms, 0, std::max<qint64>(0, engineDuration())));
}

void TransportController::onWaveformSeekReleased(qint64 ms)
{
    // The seek happens before seeking_ is cleared, so a tick cannot move the playhead back to the
    // old position in between.
    seekToMs(ms);
    seeking_ = false;
}

void TransportController::seekToMs(qint64 ms)
{
    if (!engine_.hasFile())
        return;
    // The seek is clamped to 0 through the duration. The playhead then shows the position the
    // engine reports.
    engine_.seekMs(std::clamp<qint64>(ms, 0, std::max<qint64>(0, engineDuration())));
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(engine_.positionMs());
    emit compactSyncNeeded();
    emit seeked();
}

// ---- sound ----

void TransportController::onVolumeChanged(int value)
{
    // Raising the volume above 0 while muted unmutes. The button is unchecked with its signals
    // blocked so onMuteToggled does not run.
    if (muted_ && value > 0) {
        muted_ = false;
        if (controls_.muteButton) {
            const QSignalBlocker block(controls_.muteButton);
            controls_.muteButton->setChecked(false);
        }
        refreshControlIcons();
    }
    engine_.setVolume(muted_ ? 0 : value);
}

void TransportController::onMuteToggled(bool on)
{
    muted_ = on;
    const int slider = controls_.volumeSlider ? controls_.volumeSlider->value() : 0;
    if (on) {
        // The volume to return to is remembered; a slider at 0 remembers 80. Unmuting uses the
        // slider when it is above 0 and the remembered volume otherwise.
        volumeBeforeMute_ = slider > 0 ? slider : 80;
        engine_.setVolume(0);
    } else {
        engine_.setVolume(slider > 0 ? slider : volumeBeforeMute_);
    }
    refreshControlIcons();
}

void TransportController::onFadeInToggled(bool on) { engine_.setFadeInEnabled(on); }

void TransportController::onFadeOutToggled(bool on) { engine_.setFadeOutEnabled(on); }

void TransportController::onHighQualityStretchToggled(bool on) { engine_.setHighQualityStretch(on); }

// ---- practice controls ----

void TransportController::onPitchChanged(int value)
{
    engine_.setPitchSemiTones(value);
    updatePitchLabel();
    refreshHeader();
}

void TransportController::onCentsChanged(int value)
{
    engine_.setPitchCents(value);
    updateCentsLabel();
    refreshHeader();
    // Cents are stored per song; semitones (onPitchChanged) are not and go to the preferences
    // instead.
    if (!applyingPlayback_)
        persistCurrentTrackPlayback();
}

void TransportController::applyFineTuning(const QString& path, int cents)
{
    // Cents are clamped to the range -50 to 50. The slider follows only when path is the song open
    // now.
    cents = std::clamp(cents, -50, 50);
    if (engine_.hasFile() && engine_.currentPath() == path && controls_.centsSlider)
        controls_.centsSlider->setValue(cents);
    // Also when the control already showed this value and so stored nothing.
    library_.setPitchCents(path, cents);
}

void TransportController::onTempoChanged(int position)
{
    engine_.setTempoPercent(sliderPosToTempo(position));
    updateTempoLabel();
    if (!applyingPlayback_)
        persistCurrentTrackPlayback();
    // tempoChangedByUser is raised only for changes that come neither from loading a song nor from
    // the trainer.
    if (!applyingPlayback_ && !trainerTempo_)
        emit tempoChangedByUser();
}

void TransportController::setTempoFromTrainer(int percent)
{
    if (!controls_.tempoSlider) {
        engine_.setTempoPercent(percent);
        return;
    }
    // trainerTempo_ marks the slider change that follows, so onTempoChanged does not report it as
    // the user's.
    trainerTempo_ = true;
    controls_.tempoSlider->setValue(tempoToSliderPos(percent));
    trainerTempo_ = false;
    // The slider's steps may not hit every percent: the engine plays the plan's own.
    engine_.setTempoPercent(percent);
    updateTempoLabel();
}

void TransportController::onPitchStep(int delta)
{
    if (controls_.pitchSlider)
        controls_.pitchSlider->setValue(controls_.pitchSlider->value() + delta);
}

void TransportController::onCentsStep(int delta)
{
    if (controls_.centsSlider)
        controls_.centsSlider->setValue(controls_.centsSlider->value() + delta);
}

void TransportController::onTempoStep(int delta)
{
    // A step is counted in percent, not slider positions: the position goes to percent, delta is
    // added, and the sum goes back to a position.
    if (controls_.tempoSlider)
        controls_.tempoSlider->setValue(tempoToSliderPos(sliderPosToTempo(controls_.tempoSlider->value()) + delta));
}

void TransportController::onResetPitch()
{
    if (controls_.pitchSlider)
        controls_.pitchSlider->setValue(0);
}

void TransportController::onResetCents()
{
    if (controls_.centsSlider)
        controls_.centsSlider->setValue(0);
}

void TransportController::onResetTempo()
{
    if (controls_.tempoSlider)
        controls_.tempoSlider->setValue(tempoToSliderPos(100));
}

void TransportController::onResetSongDefaults()
{
    if (!engine_.hasFile())
        return;
    // The flag stops each reset from storing on its own. A single store follows, once the marks
    // are cleared as well.
    applyingPlayback_ = true;
    onResetPitch();
    onResetCents();
    onResetTempo();
    applyingPlayback_ = false;
    resetAbMarks();
    persistCurrentTrackPlayback();
}

void TransportController::onModeChanged(QAction* action)
{
    if (!action)
        return;
    // The action's data carries the PlayMode as an int.
    playlist_.setMode(PlayMode(action->data().toInt()));
    if (controls_.modeButton) {
        controls_.modeButton->setIcon(action->icon());
        controls_.modeButton->setToolTip(action->toolTip().isEmpty() ? action->text() : action->toolTip());
    }
    emit compactSyncNeeded();
}

// ---- A/B ----

bool TransportController::hasAbLoop() const { return markAMs_ >= 0 && markBMs_ >= 0 && markAMs_ != markBMs_; }

// An unset A means the song's start.
qint64 TransportController::effectiveLoopStartMs() const { return markAMs_ >= 0 ? markAMs_ : 0; }

// An unset B means the song's end.
qint64 TransportController::effectiveLoopEndMs() const { return markBMs_ >= 0 ? markBMs_ : engineDuration(); }

void TransportController::onSetA()
{
    // With no song open, only the button's check is put back to match the marks.
    if (!engine_.hasFile()) {
        if (controls_.setAButton)
            controls_.setAButton->setChecked(markAMs_ >= 0);
        return;
    }
    // Each press toggles: an unset mark takes the playhead's position, and a set one is cleared.
    // The swap keeps A before B. Example: with B at 30000, setting A at 40000 gives A 30000 and B
    // 40000.
    if (markAMs_ < 0) {
        markAMs_ = engine_.positionMs();
        if (markBMs_ >= 0 && markAMs_ >= markBMs_)
            std::swap(markAMs_, markBMs_);
    } else {
        markAMs_ = -1;
    }
    applyLoopToEngine();
    updateAbLabel();
    persistCurrentTrackPlayback();
}

void TransportController::onSetB()
{
    if (!engine_.hasFile()) {
        if (controls_.setBButton)
            controls_.setBButton->setChecked(markBMs_ >= 0);
        return;
    }
    if (markBMs_ < 0) {
        markBMs_ = engine_.positionMs();
        // Same toggle and ordering as onSetA, from B's side.
        if (markAMs_ >= 0 && markAMs_ >= markBMs_)
            std::swap(markAMs_, markBMs_);
    } else {
        markBMs_ = -1;
    }
    applyLoopToEngine();
    updateAbLabel();
    persistCurrentTrackPlayback();
}

void TransportController::onClearAb()
{
    // With neither mark set there is nothing to clear or store.
    if (markAMs_ < 0 && markBMs_ < 0)
        return;
    resetAbMarks();
    persistCurrentTrackPlayback();
}

void TransportController::resetAbMarks()
{
    markAMs_ = -1;
    markBMs_ = -1;
    engine_.clearLoop();
    updateAbLabel();
    if (WaveformWidget* w = waveform())
        w->setLoopRangeMs(-1, -1);
    // (0, 0) is what listeners get for no loop.
    emit loopApplied(0, 0);
}

void TransportController::onWaveformLoopChanged(qint64 startMs, qint64 endMs)
{
    // The marks are taken as the widget reports them, with no reordering here.
    markAMs_ = startMs;
    markBMs_ = endMs;
    applyLoopToEngine();
    updateAbLabel();
    // A marker drag stores once, when it ends.
    const WaveformWidget* w = waveform();
    if (!w || !w->draggingMarker())
        persistCurrentTrackPlayback();
}

void TransportController::applyLoopToEngine()
{
    // The widget gets the raw marks, -1 included. The engine gets a range only when both marks are
    // set and differ.
    if (WaveformWidget* w = waveform())
        w->setLoopRangeMs(markAMs_, markBMs_);
    if (hasAbLoop()) {
        qint64 start = effectiveLoopStartMs();
        qint64 end = effectiveLoopEndMs();
        // The swap handles marks that arrive with B before A.
        if (end < start)
            std::swap(start, end);
        if (start < end) {
            engine_.setLoopRangeMs(start, end);
            // The engine's own loop bounds are reported, which may differ from the requested ones.
            emit loopApplied(engine_.loopStartMs(), engine_.loopEndMs());
            return;
        }
    }
    engine_.clearLoop();
    emit loopApplied(0, 0);
}

// ---- display ----

void TransportController::updatePitchLabel()
{
    if (controls_.pitchLabel && controls_.pitchSlider) {
        controls_.pitchLabel->setText(signedText(controls_.pitchSlider->value()));
        // "+2" alone says nothing to a listener.
        controls_.pitchLabel->setAccessibleName(QStringLiteral("变调 %1 半音").arg(controls_.pitchLabel->text()));
    }
}

void TransportController::updateCentsLabel()
{
    if (controls_.centsLabel && controls_.centsSlider) {
        controls_.centsLabel->setText(signedText(controls_.centsSlider->value()));
        controls_.centsLabel->setAccessibleName(QStringLiteral("微调 %1 音分").arg(controls_.centsLabel->text()));
    }
}

void TransportController::updateTempoLabel()
{
    if (controls_.tempoLabel && controls_.tempoSlider) {
        controls_.tempoLabel->setText(QStringLiteral("%1%").arg(sliderPosToTempo(controls_.tempoSlider->value())));
        controls_.tempoLabel->setAccessibleName(QStringLiteral("速度 %1").arg(controls_.tempoLabel->text()));
    }
}

void TransportController::updateAbLabel()
{
    // An unset mark shows as a word in place of a time.
    const QString a = markAMs_ < 0 ? QStringLiteral("开头") : formatMs(markAMs_);
    const QString b = markBMs_ < 0 ? QStringLiteral("结尾") : formatMs(markBMs_);
    if (controls_.setAButton) {
        controls_.setAButton->setToolTip(QStringLiteral("设置或取消 A 点  [  · %1").arg(a));
        controls_.setAButton->setChecked(markAMs_ >= 0);
    }
    if (controls_.setBButton) {
        controls_.setBButton->setToolTip(QStringLiteral("设置或取消 B 点  ]  · %1").arg(b));
        controls_.setBButton->setChecked(markBMs_ >= 0);
    }
    if (controls_.editAbButton)
        controls_.editAbButton->setToolTip(QStringLiteral("修改 A/B 时间  · A %1  B %2").arg(a, b));
    // The clear button is always enabled, with or without marks.
    if (controls_.clearAbButton)
        controls_.clearAbButton->setEnabled(true);
    refreshControlIcons();
    emit compactSyncNeeded();
}

void TransportController::refreshHeader()
{
    // Both labels are needed to update the header; the sync signal is sent regardless.
    if (wave_.titleLabel && wave_.subtitleLabel) {
        if (!engine_.hasFile()) {
            wave_.titleLabel->setText(QStringLiteral("未打开文件"));
            wave_.subtitleLabel->setText(QStringLiteral("添加本地音频，开始播放"));
            wave_.subtitleLabel->setCursor(Qt::ArrowCursor);
            wave_.subtitleLabel->setToolTip(QString());
            wave_.subtitleLabel->setAccessibleName(wave_.subtitleLabel->text());
            wave_.subtitleLabel->setAccessibleDescription(QString());
        } else {
            const QString path = engine_.currentPath();
            wave_.titleLabel->setText(readableName(QFileInfo(path).fileName()));
            const LibraryTrack* t = library_.trackByPath(path);
            const bool estimate = trackKeyIsEstimate(t);
            const bool uncertain = trackKeyIsUncertain(t);
            const QString key = estimate ? t->detectedKey : (t ? t->userKey : QString());
            wave_.subtitleLabel->setText(formatKeyMark(key, engine_.pitchSemiTones(),
                                                     controls_.centsSlider ? controls_.centsSlider->value() : 0, estimate,
                                                     uncertain, uncertain ? t->keyAlternative : QString()));
            wave_.subtitleLabel->setCursor(Qt::PointingHandCursor);
            wave_.subtitleLabel->setToolTip(uncertain ? QStringLiteral("自动识别的调可能不准，单击设置原调")
                                                      : QStringLiteral("单击设置原调"));
            // The mark is a control: a click sets the key; its name says which key is heard.
            wave_.subtitleLabel->setAccessibleName(QStringLiteral("调 %1").arg(wave_.subtitleLabel->text()));
            wave_.subtitleLabel->setAccessibleDescription(wave_.subtitleLabel->toolTip());
        }
    }
    emit compactSyncNeeded();
}

void TransportController::updateButtons()
{
    if (controls_.playButton)
        controls_.playButton->setToolTip(engine_.isPlaying() ? QStringLiteral("暂停") : QStringLiteral("播放"));
    refreshFavoriteButton();
    refreshControlIcons();
    emit compactSyncNeeded();
    emit playbackStateChanged();
}

bool TransportController::currentIsFavorite() const
{
    if (!engine_.hasFile())
        return false;
    const LibraryTrack* t = library_.trackByPath(engine_.currentPath());
    return t && t->favorite;
}

void TransportController::refreshFavoriteButton()
{
    if (controls_.favoriteButton) {
        controls_.favoriteButton->setEnabled(engine_.hasFile());
        controls_.favoriteButton->setToolTip(currentIsFavorite() ? QStringLiteral("取消收藏") : QStringLiteral("收藏"));
    }
    emit compactSyncNeeded();
}

// ---- waveform ----

void TransportController::requestWaveform(const QString& path)
{
    // The previous build is cancelled and the old peaks cleared, with loading shown, before the
    // new request.
    if (!builder_ || path.isEmpty())
        return;
    builder_->cancel();
    if (WaveformWidget* w = waveform()) {
        w->clearPeaks();
        w->setDurationMs(engineDuration());
        w->setPlayheadMs(engine_.positionMs());
        w->setLoading(true);
    }
    // Numbered: a build queued for an earlier song returns without reading its file.
    builder_->request(path);
}

void TransportController::onWaveformReady(const QString& path, const QList<float>& mins, const QList<float>& maxs,
                                          qint64 durationMs)
{
    // Peaks for a song that is no longer open are dropped.
    if (!engine_.hasFile() || path != engine_.currentPath())
        return;
    if (WaveformWidget* w = waveform()) {
        // The builder's length is used when it is positive; otherwise the engine's length.
        w->setPeaks(mins, maxs, durationMs > 0 ? durationMs : engineDuration());
        w->setPlayheadMs(engine_.positionMs());
    }
}

void TransportController::onWaveformToggled(bool visible)
{
    if (WaveformWidget* w = waveform())
        w->setWaveformVisible(visible);
}

void TransportController::clearTransportUi()
{
    // The pending build is cancelled so peaks from the closed song do not arrive later.
    if (builder_)
        builder_->cancel();
    if (WaveformWidget* w = waveform())
        w->clearPeaks();
}

// ---- marks on songs ----

void TransportController::noteTrackPlayed(const QString& path)
{
    // Only the first play marks a song, and none is marked while a session is restored.
    if (restoringSession() || path.isEmpty())
        return;
    const LibraryTrack* t = library_.trackByPath(path);
    if (!t || t->played)
        return;
    library_.setPlayed(path, true);
    emit trackPlayedMarked(path);
}

void TransportController::onToggleFavorite()
{
    if (!engine_.hasFile())
        return;
    toggleFavoritePath(engine_.currentPath());
}

void TransportController::toggleFavoritePath(const QString& path)
{
    if (path.isEmpty())
        return;
    const LibraryTrack* t = library_.trackByPath(path);
    // A path with no library track is treated as not a favourite, so the toggle turns it on.
    const bool on = !(t && t->favorite);
    library_.setFavorite(path, on);
    refreshFavoriteButton();
    refreshControlIcons();
    emit favoriteChanged(path, on);
}

// ---- file hand-over ----

bool TransportController::releasePlayingFile(const QString& path, bool* wasPlaying)
{
    // wasPlaying is false on every path that releases nothing.
    if (wasPlaying)
        *wasPlaying = false;
    if (!engine_.hasFile() || !isSameFile(engine_.currentPath(), path))
        return false;
    if (wasPlaying)
        *wasPlaying = engine_.isPlaying();
    // The settings are stored before closing, because storing needs the engine's current path.
    persistCurrentTrackPlayback();
    engine_.closeFile();
    stopTick();
    return true;
}

void TransportController::reopenReleasedFile(const QString& path, bool wasPlaying)
{
    // The song plays again only if it was playing. It opens quietly, and a failure leaves no song
    // shown.
    if (playPath(path, wasPlaying, false, true))
        return;
    showNoSong();
}

void TransportController::showNoSong()
{
    // The header first reads that no file is open, then the peaks and marks are cleared and the
    // buttons updated.
    refreshHeader();
    clearTransportUi();
    resetAbMarks();
    updateButtons();
}

void TransportController::closeOpenSong()
{
    if (!engine_.hasFile())
        return;
    releasePlayingFile(engine_.currentPath(), nullptr);
    showNoSong();
}

void TransportController::onRestoredTrackLoaded()
{
    // A restored song waits paused at the start, with the playhead at 0.
    engine_.pauseAtStart();
    stopTick();
    if (WaveformWidget* w = waveform())
        w->setPlayheadMs(0);
    updateButtons();
}

void TransportController::resumeIfPaused()
{
    // Resuming goes through onPlayPause, so the tick and the played mark follow as for a press.
    if (engine_.hasFile() && !engine_.isPlaying())
        onPlayPause();
}

// ---- icons ----

void TransportController::refreshControlIcons()
{
    // Plain icons use ink; the play button and checked mark buttons use onAccent.
    const LookSwatch s = lookSwatch(currentLook());
    const QColor ink = s.ink;
    const QColor onAccent = s.onAccent;

    setIcon(controls_.restartButton, AppIcons::toStart(ink));
    setIcon(controls_.prevButton, AppIcons::previous(ink));
    setIcon(controls_.playButton, engine_.isPlaying() ? AppIcons::pause(onAccent) : AppIcons::play(onAccent));
    setIcon(controls_.nextButton, AppIcons::next(ink));
    setIcon(controls_.resetAllButton, AppIcons::restartAlt(ink));
    if (controls_.favoriteButton) {
        const LibraryTrack* track = engine_.hasFile() ? library_.trackByPath(engine_.currentPath()) : nullptr;
        controls_.favoriteButton->setIcon(track && track->favorite ? AppIcons::starFilled(QColor(Looks::kFavoriteStarColor))
                                                                   : AppIcons::star(ink));
    }
    refreshModeButton(ink);
    // A set mark sits on the accent fill of the checked button.
    if (controls_.setAButton)
        controls_.setAButton->setIcon(AppIcons::markA(controls_.setAButton->isChecked() ? onAccent : ink));
    if (controls_.setBButton)
        controls_.setBButton->setIcon(AppIcons::markB(controls_.setBButton->isChecked() ? onAccent : ink));
    setIcon(controls_.editAbButton, AppIcons::editAb(ink));
    if (controls_.clearAbButton) {
        controls_.clearAbButton->setEnabled(true);
        controls_.clearAbButton->setIcon(AppIcons::clearLoop(ink));
    }
    setIcon(controls_.waveToggle, AppIcons::waveform(ink));
    setIcon(controls_.pitchReset, AppIcons::tuningFork(ink));
    setIcon(controls_.centsReset, AppIcons::reset(ink));
    setIcon(controls_.tempoReset, AppIcons::metronome(ink));
    for (QToolButton* down : {controls_.pitchDown, controls_.centsDown, controls_.tempoDown})
        setIcon(down, AppIcons::minus(ink));
    for (QToolButton* up : {controls_.pitchUp, controls_.centsUp, controls_.tempoUp})
        setIcon(up, AppIcons::add(ink));
    if (controls_.muteButton)
        controls_.muteButton->setIcon(controls_.muteButton->isChecked() ? AppIcons::mute(ink) : AppIcons::unmute(ink));
    setIcon(controls_.outputDeviceButton, AppIcons::outputDevice(ink));
    emit controlIconsChanged();
}

void TransportController::refreshModeButton(const QColor& ink)
{
    if (controls_.modeGroup) {
        const QList<QAction*> actions = controls_.modeGroup->actions();
        for (QAction* action : actions)
            action->setIcon(modeIcon(action->data().toInt(), ink));
        // Asked of the actions themselves: a check set with signals blocked (as a
        // restore does) never reaches the group's own idea of its checked action.
        QAction* current = nullptr;
        for (QAction* action : actions) {
            if (action->isChecked()) {
                current = action;
                break;
            }
        }
        // With no action checked, the first action stands for the mode.
        if (!current && !actions.isEmpty())
            current = actions.first();
        if (current && controls_.modeButton) {
            controls_.modeButton->setIcon(current->icon());
            controls_.modeButton->setToolTip(current->toolTip().isEmpty() ? current->text() : current->toolTip());
        }
    }
    emit compactSyncNeeded();
}

// ---- preferences ----

void TransportController::restorePreferences(const QSettings& settings, QAction* fadeInAction,
                                             QAction* fadeOutAction, QAction* highQualityAction)
{
    const bool fadeIn = settings.value(QStringLiteral("audio/fadeIn"), false).toBool();
    const bool fadeOut = settings.value(QStringLiteral("audio/fadeOut"), false).toBool();
    // The fade actions are checked with their signals blocked, and the engine is set directly.
    for (auto [action, on] : {std::pair{fadeInAction, fadeIn}, std::pair{fadeOutAction, fadeOut}}) {
        if (!action)
            continue;
        const QSignalBlocker block(action);
        action->setChecked(on);
    }
    engine_.setFadeInEnabled(fadeIn);
    engine_.setFadeOutEnabled(fadeOut);

    // Only the stored text "high" selects high quality; anything else, or no value, gives
    // standard.
    const bool highQuality = settings.value(QStringLiteral("audio/stretchQuality")).toString() == QLatin1String("high");
    if (highQualityAction) {
        const QSignalBlocker block(highQualityAction);
        highQualityAction->setChecked(highQuality);
    }
    engine_.setHighQualityStretch(highQuality);

    // Read through intInRange with default 80 and bounds 0 and 100, then set quietly on the slider
    // and the engine.
    const int volume = intInRange(settings, QStringLiteral("audio/volume"), 80, 0, 100);
    setSliderQuietly(controls_.volumeSlider, volume);
    engine_.setVolume(volume);

    const int semitones = intInRange(settings, QStringLiteral("audio/pitchSemiTones"), 0, -12, 12);
    setSliderQuietly(controls_.pitchSlider, semitones);
    engine_.setPitchSemiTones(semitones);
    const int cents = intInRange(settings, QStringLiteral("audio/pitchCents"), 0, -50, 50);
    setSliderQuietly(controls_.centsSlider, cents);
    engine_.setPitchCents(cents);
    updatePitchLabel();
    updateCentsLabel();

    const bool muted = settings.value(QStringLiteral("audio/muted"), false).toBool();
    if (controls_.muteButton) {
        const QSignalBlocker block(controls_.muteButton);
        controls_.muteButton->setChecked(muted);
    }
    // The transport keeps the volume to return to (80 for a restored volume of 0).
    if (muted)
        onMuteToggled(true);

    // The stored mode is read with RepeatAll as its default and bounds 0 to 4. Each action whose
    // data matches is checked.
    const int mode = intInRange(settings, QStringLiteral("playback/mode"), int(PlayMode::RepeatAll), 0, 4);
    if (controls_.modeGroup) {
        for (QAction* a : controls_.modeGroup->actions()) {
            if (a->data().toInt() == mode)
                a->setChecked(true);
        }
    }
    playlist_.setMode(playModeFromInt(mode));
    // The mode was set with the actions' signals quiet: the mode button shows it again.
    refreshModeButton(lookSwatch(currentLook()).ink);
}

void TransportController::savePreferences(QSettings& settings, const QAction* fadeIn, const QAction* fadeOut,
                                          const QAction* highQuality) const
{
    // A missing action is saved as off, and a missing quality action as standard.
    settings.setValue(QStringLiteral("audio/fadeIn"), fadeIn && fadeIn->isChecked());
    settings.setValue(QStringLiteral("audio/fadeOut"), fadeOut && fadeOut->isChecked());
    settings.setValue(QStringLiteral("audio/stretchQuality"),
                      highQuality && highQuality->isChecked() ? QStringLiteral("high") : QStringLiteral("standard"));
    if (controls_.volumeSlider)
        settings.setValue(QStringLiteral("audio/volume"), controls_.volumeSlider->value());
    if (controls_.pitchSlider)
        settings.setValue(QStringLiteral("audio/pitchSemiTones"), controls_.pitchSlider->value());
    if (controls_.centsSlider)
        settings.setValue(QStringLiteral("audio/pitchCents"), controls_.centsSlider->value());
    settings.setValue(QStringLiteral("audio/muted"), isMuted());
    settings.setValue(QStringLiteral("playback/mode"), int(playlist_.mode()));
}
