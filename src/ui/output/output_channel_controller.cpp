/*
 * Lets the user pick where the engine plays and keeps that choice across starts.
 * onSelectOutputDevice gathers the output list on a worker thread, and runDialog then shows the
 * list on the GUI thread. runDialog applies an accepted choice to the engine, records it in
 * choice_ and writes it to QSettings. applySavedOutputDevice reads the same keys at start-up.
 * persistOutputDevice writes choice_ rather than what the engine now plays, so the saved output
 * stays the user's even after a fallback. busy_ is set from the click until the dialog closes, and
 * a second click in that time is ignored.
 */
#include "ui/output/output_channel_controller.h"

#include "sorvane_core.h"
#include "ui/output/output_channel_dialog.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QToolButton>

#include <memory>

namespace {

// These keys are shared by applySavedOutputDevice, persistOutputDevice and updateOutputDeviceTip;
// the name key is written only by updateOutputDeviceTip.
const QString kKeyKind = QStringLiteral("audio/outputKind");
const QString kKeyId = QStringLiteral("audio/outputId");
const QString kKeyChannelL = QStringLiteral("audio/outputChL");
const QString kKeyChannelR = QStringLiteral("audio/outputChR");
const QString kKeyName = QStringLiteral("audio/outputName");
// Used when neither the given name nor a saved name is usable, and after a saved output fails at
// start-up.
const QString kDefaultName = QStringLiteral("系统默认");

} // namespace

OutputChannelController::OutputChannelController(QWidget* window, QToolButton* outputDeviceButton, AudioEngine& engine,
                                                 QObject* parent)
    : QObject(parent), window_(window), outputDeviceButton_(outputDeviceButton), engine_(engine)
{
}

void OutputChannelController::onSelectOutputDevice()
{
    // A listing is already running or the dialog is open; runDialog clears the flag on every path.
    if (busy_)
        return;
    busy_ = true;
    // Listing asks PulseAudio and JACK; a server that hangs would freeze the window
    // for the list's timeouts. The list needs no engine, so it is gathered on a
    // thread of its own and the dialog opens when it arrives.
    auto result = std::make_shared<Listing>();
    // The Listing is held by a shared pointer, so it lives until both the worker lambda and the
    // finished handler have let go of it.
    QThread* lister = QThread::create([result] { result->endpoints = AudioEngine::listOutputs(&result->unanswered); });
    connect(lister, &QThread::finished, lister, &QObject::deleteLater);
    // finished is emitted from the worker thread while this object lives on the GUI thread, so
    // runDialog is queued and runs there.
    connect(lister, &QThread::finished, this, [this, result] { runDialog(*result); });
    lister->start();
}

void OutputChannelController::runDialog(const Listing& listing)
{
    // Read before exec so the dialog can preselect the output now in use.
    const AudioEngine::OutputEndpoint current = engine_.currentOutput();
    OutputChannelDialog dialog(listing.endpoints, current, window_, listing.unanswered);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    AudioEngine::OutputEndpoint chosen;
    // chosenEndpoint rejects group rows and disabled rows, so pressing OK on one of them changes
    // nothing.
    if (accepted && dialog.chosenEndpoint(&chosen)) {
        QString error;
        // A choice that fails is not taken: the engine plays on where it was.
        if (engine_.setOutput(chosen, &error)) {
            choice_ = chosen;
            hasChoice_ = true;
            persistOutputDevice();
            updateOutputDeviceTip(chosen.name);
        } else {
            QMessageBox::warning(window_, QStringLiteral("Sorvane播放器"), error, QMessageBox::Ok);
        }
    }
    busy_ = false;
}

void OutputChannelController::applySavedOutputDevice()
{
    QSettings settings;
    AudioEngine::OutputEndpoint saved;
    // Missing keys give kind 0, an empty id and channels 0 and 1.
    saved.kind = settings.value(kKeyKind, 0).toInt();
    saved.id = settings.value(kKeyId).toString();
    saved.channelL = settings.value(kKeyChannelL, 0).toInt();
    saved.channelR = settings.value(kKeyChannelR, 1).toInt();
    // Kept even when it fails now: the next start tries it again.
    choice_ = saved;
    hasChoice_ = true;
    // If the saved output is the default and fails, nothing more is done. For any other kind that
    // fails, the engine gets a default-constructed endpoint and the tooltip shows the default
    // name.
    if (!engine_.setOutput(saved) && saved.kind != SORVANE_OUT_DEFAULT) {
        AudioEngine::OutputEndpoint fallback;
        engine_.setOutput(fallback);
        updateOutputDeviceTip(kDefaultName);
        return;
    }
    // An empty saved name ends up as the default name in updateOutputDeviceTip.
    updateOutputDeviceTip(settings.value(kKeyName).toString());
}

void OutputChannelController::persistOutputDevice()
{
    // Nothing is written before a choice has been restored or made, so an early call leaves the
    // saved keys as they were.
    if (!hasChoice_)
        return;
    QSettings settings;
    settings.setValue(kKeyKind, choice_.kind);
    settings.setValue(kKeyId, choice_.id);
    settings.setValue(kKeyChannelL, choice_.channelL);
    settings.setValue(kKeyChannelR, choice_.channelR);
}

void OutputChannelController::updateOutputDeviceTip(const QString& name)
{
    QSettings settings;
    // The name is picked in this order: the given name trimmed, then the saved name, then the
    // default. The result is saved back, so passing "  " keeps the last saved name.
    QString text = name.trimmed();
    if (text.isEmpty())
        text = settings.value(kKeyName).toString();
    if (text.isEmpty())
        text = kDefaultName;
    settings.setValue(kKeyName, text);
    if (outputDeviceButton_)
        outputDeviceButton_->setToolTip(QStringLiteral("选择输出通道  · %1").arg(text));
}
