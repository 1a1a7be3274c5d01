/*
 * Constructs the transport controller and holds the slots that MainWindow connects to the
 * transport controls, waveform, engine ticks and end of song.
 */
#include "ui/transport_controller.h"

// Keeps references to the window's widget set, the engine, the library and the playlist without
// owning them. Each of them must outlive the controller; the QObject parent, when given, deletes
// the controller.
TransportController::TransportController(const MainWindowUi& ui, AudioEngine& engine, Library& library, Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), engine_(engine), library_(library), playlist_(playlist)
{
}

void TransportController::onPlayPause()
{
}

void TransportController::onStop()
{
}

void TransportController::onPrev()
{
}

void TransportController::onNext()
{
}

void TransportController::onSeekPressed()
{
}

void TransportController::onWaveformSeek(qint64)
{
}

void TransportController::onWaveformSeekReleased(qint64)
{
}

void TransportController::onWaveformLoopChanged(qint64, qint64)
{
}

void TransportController::onWaveformReady(const QString&, const QList<float>&, const QList<float>&, qint64)
{
}

void TransportController::onVolumeChanged(int)
{
}

void TransportController::onMuteToggled(bool)
{
}

void TransportController::onFadeInToggled(bool)
{
}

void TransportController::onFadeOutToggled(bool)
{
}

void TransportController::onPitchChanged(int)
{
}

void TransportController::onCentsChanged(int)
{
}

void TransportController::onTempoChanged(int)
{
}

void TransportController::onPitchStep(int)
{
}

void TransportController::onCentsStep(int)
{
}

void TransportController::onTempoStep(int)
{
}

void TransportController::onResetPitch()
{
}

void TransportController::onResetCents()
{
}

void TransportController::onResetTempo()
{
}

void TransportController::onResetSongDefaults()
{
}

void TransportController::onToggleFavorite()
{
}

void TransportController::onModeChanged(QAction*)
{
}

void TransportController::onSetA()
{
}

void TransportController::onSetB()
{
}

void TransportController::onClearAb()
{
}

void TransportController::onTick()
{
}

void TransportController::onEnded()
{
}
