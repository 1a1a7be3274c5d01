#pragma once

#include "audio/audio_engine.h"

#include <QList>
#include <QObject>

class QWidget;
class QToolButton;

// Where the sound goes: the output channel dialog, the saved output in the
// preferences ("audio/output*") and the output button's tooltip.
class OutputChannelController : public QObject {
    Q_OBJECT
public:
    OutputChannelController(QWidget* window, QToolButton* outputDeviceButton, AudioEngine& engine,
                            QObject* parent = nullptr);

    // The dialog is on screen or its list is being gathered.
    bool isBusy() const { return busy_; }

public slots:
    // Lists the outputs off the GUI thread (a sound server may be slow to answer),
    // then runs the dialog and applies the choice.
    void onSelectOutputDevice();
    // At start-up, before any song opens; falls back to the default silently.
    void applySavedOutputDevice();
    // Writes the output the user chose last (kind, id, channels): the one
    // chosen in the dialog or restored at start-up, not a system default the
    // engine fell back to after losing it, so that the next start tries it again.
    void persistOutputDevice();
    void updateOutputDeviceTip(const QString& name);

private:
    struct Listing {
        QList<AudioEngine::OutputEndpoint> endpoints;
        QStringList unanswered;
    };
    void runDialog(const Listing& listing);

    QWidget* window_ = nullptr;
    QToolButton* outputDeviceButton_ = nullptr;
    AudioEngine& engine_;
    bool busy_ = false;
    // The user's explicit choice; unset until restored or chosen.
    bool hasChoice_ = false;
    AudioEngine::OutputEndpoint choice_;
};
