#pragma once

#include <QObject>

class AudioEngine;
class Library;
class SpeedTrainer;
class TransportController;
class QWidget;
class QAction;
class QToolButton;

// The speed trainer in the window: the "变速练习…" command and its dialog,
// the state in the control bar, the per-song settings in the library, and
// the wiring between the trainer, the transport and the engine's wraps.
class SpeedTrainerControl : public QObject {
    Q_OBJECT
public:
    SpeedTrainerControl(QWidget* window, QAction* trainerAction, QToolButton* trainerStatus, AudioEngine& engine,
                        Library& library, TransportController& transport, QObject* parent = nullptr);

    SpeedTrainer* trainer() const { return trainer_; }

public slots:
    // Opens the dialog for the open song (needs an A/B loop).
    void onOpenDialog();
    // The open song changed: its settings (lead-in) apply, a run ends.
    void onSongOpened();
    void refreshStatus();

signals:
    // The state's text changed width or appeared: the control bar fits itself again.
    void controlBarRefitNeeded();

private:
    QWidget* window_ = nullptr;
    QAction* trainerAction_ = nullptr;
    QToolButton* trainerStatus_ = nullptr;
    AudioEngine& engine_;
    Library& library_;
    TransportController& transport_;
    SpeedTrainer* trainer_ = nullptr;
    bool ownSeek_ = false;
};
