/*
 * Connects the speed trainer to the engine, the transport and the library, and gives it a dialog
 * and a status button. Loop wraps from the engine, and stops, seeks, hand-set tempos and loop
 * changes from the transport, all feed the trainer. Its tempo requests go back to the transport,
 * and its changes of state update the status button. onSongOpened loads the song's saved settings.
 * onOpenDialog saves the settings from the dialog to the library, then starts or resumes a run.
 */
#include "ui/practice/speed_trainer_control.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "ui/practice/speed_trainer.h"
#include "ui/practice/speed_trainer_dialog.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"

#include <QAction>
#include <QMainWindow>
#include <QMessageBox>
#include <QToolButton>

SpeedTrainerControl::SpeedTrainerControl(QWidget* window, QAction* trainerAction, QToolButton* trainerStatus,
                                         AudioEngine& engine, Library& library, TransportController& transport,
                                         QObject* parent)
    : QObject(parent), window_(window), trainerAction_(trainerAction), trainerStatus_(trainerStatus), engine_(engine),
      library_(library), transport_(transport),
      trainer_(new SpeedTrainer(engine, this))
{
    connect(&engine_, &AudioEngine::loopWrapped, trainer_, &SpeedTrainer::onLoopWrapped);
    connect(&transport_, &TransportController::stopped, trainer_, &SpeedTrainer::onStopped);
    // The trainer's own seek to the first pass is no user's.
    connect(&transport_, &TransportController::seeked, trainer_, [this] {
        if (!ownSeek_)
            trainer_->onSeeked();
    });
    connect(&transport_, &TransportController::tempoChangedByUser, trainer_, &SpeedTrainer::onTempoSetByUser);
    connect(&transport_, &TransportController::loopApplied, trainer_, &SpeedTrainer::onLoopChanged);
    connect(trainer_, &SpeedTrainer::tempoRequested, &transport_, &TransportController::setTempoFromTrainer);
    connect(trainer_, &SpeedTrainer::stateChanged, this, &SpeedTrainerControl::refreshStatus);
    // The lead-in mark is drawn only when the transport has a waveform.
    connect(trainer_, &SpeedTrainer::leadInChanged, this, [this](qint64 ms) {
        if (WaveformWidget* w = transport_.waveform())
            w->setLeadInMs(ms);
    });
    // Either control may be null; each one present opens the dialog.
    if (trainerAction_)
        connect(trainerAction_, &QAction::triggered, this, &SpeedTrainerControl::onOpenDialog);
    if (trainerStatus_)
        connect(trainerStatus_, &QToolButton::clicked, this, &SpeedTrainerControl::onOpenDialog);
}

void SpeedTrainerControl::onSongOpened()
{
    // A song that is not in the library, or has no saved trainer settings, gets the defaults.
    const LibraryTrack* t = engine_.hasFile() ? library_.trackByPath(engine_.currentPath()) : nullptr;
    trainer_->setSongSettings(t && t->trainer ? *t->trainer : TrainerSettings{});
    refreshStatus();
}

void SpeedTrainerControl::onOpenDialog()
{
    if (!engine_.hasFile() || !engine_.hasLoop()) {
        QMessageBox::information(window_, QStringLiteral("变速练习"),
                                 QStringLiteral("请先打开一首曲目并设置 A/B 循环"));
        return;
    }
    // Remembered so that if the song changed or the loop was cleared while the modal dialog was
    // open, the result is thrown away.
    const QString song = engine_.currentPath();
    const bool paused = trainer_->state() == SpeedTrainer::State::Paused;
    SpeedTrainerDialog dialog(trainer_->settings(), paused, window_);
    if (dialog.exec() != QDialog::Accepted || engine_.currentPath() != song || !engine_.hasLoop())
        return;
    const TrainerSettings s = dialog.settings();
    library_.setTrainerSettings(song, s);
    // Resumes only when the user chose to resume and left the settings unchanged. Any edit starts
    // again from the start tempo on the current loop.
    if (dialog.choice() == SpeedTrainerDialog::Resume && s == trainer_->settings()) {
        trainer_->resume();
    } else {
        trainer_->start(s, engine_.loopStartMs(), engine_.loopEndMs());
        // The first pass is a whole one, with its lead-in.
        ownSeek_ = true;
        transport_.seekToMs(engine_.loopRestartMs());
        ownSeek_ = false;
    }
    // Playback is toggled only when the engine is not playing, so a run that is already playing
    // keeps going.
    if (!engine_.isPlaying())
        transport_.onPlayPause();
}

void SpeedTrainerControl::refreshStatus()
{
    if (!trainerStatus_)
        return;
    const QString text = trainer_->statusText();
    // Compared before setText, so the bar is asked to refit only when the text actually differs.
    const bool changed = text != trainerStatus_->text();
    trainerStatus_->setText(text);
    // Empty text, which is what Idle gives, hides the button.
    trainerStatus_->setVisible(!text.isEmpty());
    trainerStatus_->setToolTip(trainer_->state() == SpeedTrainer::State::Paused
                                      ? QStringLiteral("变速练习已暂停：点击继续或重新开始")
                                      : QStringLiteral("变速练习：第 %1 级，本级已练 %2/%3 遍")
                                            .arg(trainer_->stage())
                                            .arg(trainer_->passesInStage())
                                            .arg(trainer_->settings().passesPerStep));
    if (changed)
        emit controlBarRefitNeeded();
}
