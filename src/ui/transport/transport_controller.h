#pragma once

#include "library/library_track.h"
#include "ui/browser/session_restore.h"
#include "ui/transport/open_song_release.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

class AudioEngine;
class Library;
class Playlist;
class QAction;
class QSettings;
class WaveformBuilder;
class WaveformWidget;
struct ControlBarUi;
struct WaveUi;
class QWidget;

// Tempo slider mapping: 0..1000 with 100 % at the midpoint, 25 % and 225 % at the ends.
int tempoToSliderPos(int percent);
int sliderPosToTempo(int position);
// "03:07", "1:02:03"; negative times read as 0.
QString formatMs(qint64 ms);

// Opening songs from the queue, the transport, the practice controls, the A/B
// marks and the per-song memory of tempo and marks. Drives the engine facade,
// the queue, the library and the widgets it is handed; tells the other parts
// what changed through its signals. GUI thread only.
class TransportController : public QObject, public OpenSongRelease {
    Q_OBJECT
public:
    static constexpr qint64 kIgnoreEndedMs = 400;

    TransportController(const ControlBarUi& controls, const WaveUi& wave, QWidget* window, AudioEngine& engine,
                        Library& library, Playlist& playlist, QObject* parent = nullptr);

    // The builder lives on its own thread; requests reach it queued.
    void setWaveformBuilder(WaveformBuilder* builder) { builder_ = builder; }
    WaveformWidget* waveform() const;

    // While the start-up restore runs nothing is stored and no song is marked played;
    // the browser that runs it is asked (none: never restoring).
    void setSessionRestore(const SessionRestore* restore) { restore_ = restore; }
    bool restoringSession() const { return restore_ && restore_->restoringSession(); }

    bool playIndex(int index, bool autoPlay, bool userPick, bool quiet);
    bool playPath(const QString& path, bool autoPlay, bool userPick, bool quiet);

    qint64 markAMs() const { return markAMs_; }
    qint64 markBMs() const { return markBMs_; }
    bool hasAbLoop() const;
    qint64 effectiveLoopStartMs() const;
    qint64 effectiveLoopEndMs() const;
    bool isMuted() const { return muted_; }
    bool isSeeking() const { return seeking_; }
    // The open song is a favourite (the icon refresh draws the star from it).
    bool currentIsFavorite() const;

    // File hand-over around renaming, moving or deleting the open song.
    bool releasePlayingFile(const QString& path, bool* wasPlaying) override;
    void reopenReleasedFile(const QString& path, bool wasPlaying) override;
    // The header, controls and marks of "no song open", after the song was closed.
    void showNoSong();

    // Its sound and practice preferences ("audio/*", "playback/mode") and the play
    // menu's fade and stretch choices: read once while the window is built, written at close.
    void restorePreferences(const QSettings& settings, QAction* fadeInAction, QAction* fadeOutAction,
                            QAction* highQualityAction);
    void savePreferences(QSettings& settings, const QAction* fadeIn, const QAction* fadeOut,
                         const QAction* highQuality) const;

public slots:
    // Closes the open song (its folder or file went away) and shows none.
    void closeOpenSong();
    // The start-up restore opened the last song: it waits at its start, paused.
    void onRestoredTrackLoaded();
    // Plays the open song if it is paused (a click on the open song's row).
    void resumeIfPaused();
    void onPlayPause();
    void onStop();
    void onPrev();
    void onNext();
    void onEnded();
    void onTick();
    void stopPlaybackKeepPosition(bool seekStart);

    void onSeekPressed();
    void onWaveformSeek(qint64 ms);
    void onWaveformSeekReleased(qint64 ms);
    void seekToMs(qint64 ms);

    void onVolumeChanged(int value);
    void onMuteToggled(bool on);
    void onFadeInToggled(bool on);
    void onFadeOutToggled(bool on);
    void onHighQualityStretchToggled(bool on);

    void onPitchChanged(int value);
    void onCentsChanged(int value);
    void onTempoChanged(int position);
    void onPitchStep(int delta);
    void onCentsStep(int delta);
    void onTempoStep(int delta);
    void onResetPitch();
    void onResetCents();
    void onResetTempo();
    void onResetSongDefaults();
    void onModeChanged(QAction* action);

    void onSetA();
    void onSetB();
    void onClearAb();
    void onWaveformLoopChanged(qint64 startMs, qint64 endMs);
    void resetAbMarks();
    void applyLoopToEngine();
    // The speed trainer's tempo: shown and played like a hand-set one, but not reported as the user's.
    void setTempoFromTrainer(int percent);

    void persistCurrentTrackPlayback();
    void applyTrackPlayback(const QString& path);
    // The song's fine tuning: applied at once when it is the open song, stored for its next opening otherwise.
    void applyFineTuning(const QString& path, int cents);

    void updateButtons();
    void refreshHeader();
    void updatePitchLabel();
    void updateCentsLabel();
    void updateTempoLabel();
    void updateAbLabel();
    void refreshFavoriteButton();
    // The bar's icons in the current look's colours, from the state they show.
    void refreshControlIcons();
    void refreshModeButton(const QColor& ink);

    void requestWaveform(const QString& path);
    void onWaveformReady(const QString& path, const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);
    // The waveform's decode ran out before the length the file declares.
    void onWaveformEndFound(const QString& path, qint64 endMs);
    void onWaveformToggled(bool visible);
    void clearTransportUi();

    void noteTrackPlayed(const QString& path);
    void onToggleFavorite();
    void toggleFavoritePath(const QString& path);

signals:
    // Another song became the queue's current one (list highlight).
    void currentTrackChanged(const QString& path);
    // The library learnt a song's duration (duration column).
    void trackDurationRecorded(const QString& path);
    // Anything the compact player mirrors changed.
    void compactSyncNeeded();
    // The bar's icons were redrawn (a look change, or play state, marks, mute or
    // favourite changed): the other parts redraw what goes with them.
    void controlIconsChanged();
    void trackPlayedMarked(const QString& path);
    void favoriteChanged(const QString& path, bool favorite);
    // A song was opened: the browser stores its selection.
    void sessionSelectionChanged();
    // Play/pause on an empty queue: the browser decides (hint, nothing, file picker).
    void playRequestedOnEmptyQueue();
    void playbackStateChanged();
    // The user (or the desktop) moved the position.
    void seeked();
    // The stop button (or the desktop) stopped the song.
    void stopped();
    // The tempo was changed by hand (not by a song's memory or the trainer).
    void tempoChangedByUser();
    // The loop the engine plays now (start >= end: none).
    void loopApplied(qint64 startMs, qint64 endMs);
    // Something the player did on its own that the user should hear of without
    // being stopped by a box (a song skipped, a file found cut short).
    void noticeRaised(const QString& text);
    // A song was found unplayable or cut short, or plays again: its cells are stale.
    void songFaultChanged(const QString& path);

private:
    void warn(const QString& text);
    // Continuous play: opens the song at index, or moves on past each one that
    // cannot be opened (marked, one notice for all); stops only when it runs out.
    void advanceTo(int index, bool forward);
    void markSongFault(const QString& path, SongFault fault);
    // At the end of a song: a file that ends far before the length its header
    // gives is cut short; its real length is stored and the song marked damaged.
    void noteWhereTheSongEnded();
    // The open song's data ends at reachedMs, far before its header says: its
    // real length is stored and it is shown damaged.
    void noteCutShort(const QString& path, qint64 reachedMs);
    static bool isCutShort(qint64 reachedMs, qint64 declaredMs);
    void startTick();
    void stopTick();
    qint64 engineDuration() const;

    const ControlBarUi& controls_;
    const WaveUi& wave_;
    QWidget* window_ = nullptr;
    AudioEngine& engine_;
    Library& library_;
    Playlist& playlist_;
    WaveformBuilder* builder_ = nullptr;

    qint64 markAMs_ = -1;
    qint64 markBMs_ = -1;
    // Monotonic: a clock step must not stop songs from advancing.
    QDeadlineTimer ignoreEndedUntil_{0};
    bool seeking_ = false;
    bool muted_ = false;
    int volumeBeforeMute_ = 80;
    bool applyingPlayback_ = false;
    bool trainerTempo_ = false;
    const SessionRestore* restore_ = nullptr;
};
