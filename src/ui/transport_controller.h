/*
 * Declares a transport controller built from the whole window's widget set, the engine, the
 * library and the playlist, with one slot for each transport, practice, mark and waveform event.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class AudioEngine;
class Library;
class Playlist;
class QAction;
struct MainWindowUi;

// Opening, transport, practice controls, per-song memory. The transport issue fills this in.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class TransportController : public QObject {
    Q_OBJECT
public:
    // Explicit, so a MainWindowUi never converts into a controller on its own.
    explicit TransportController(const MainWindowUi& ui, AudioEngine& engine, Library& library, Playlist& playlist, QObject* parent = nullptr);

public slots:
    void onPlayPause();
    void onStop();
    void onPrev();
    void onNext();
    void onSeekPressed();
    void onWaveformSeek(qint64 ms);
    void onWaveformSeekReleased(qint64 ms);
    void onWaveformLoopChanged(qint64 startMs, qint64 endMs);
    void onWaveformReady(const QString& path, const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);
    void onVolumeChanged(int value);
    void onMuteToggled(bool on);
    void onFadeInToggled(bool on);
    void onFadeOutToggled(bool on);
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
    void onToggleFavorite();
    void onModeChanged(QAction* action);
    void onSetA();
    void onSetB();
    void onClearAb();
    void onTick();
    void onEnded();

private:
    // Held by reference, so the widget set, engine, library and playlist must all outlive the
    // controller.
    const MainWindowUi& ui_;
    AudioEngine& engine_;
    Library& library_;
    Playlist& playlist_;
};
