#include "ui/output_channel_controller.h"

#include "sorvane_core.h"
#include "ui/main_window_ui.h"
#include "ui/output_channel_dialog.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QToolButton>

#include <memory>

namespace {

const QString kKeyKind = QStringLiteral("audio/outputKind");
const QString kKeyId = QStringLiteral("audio/outputId");
const QString kKeyChannelL = QStringLiteral("audio/outputChL");
const QString kKeyChannelR = QStringLiteral("audio/outputChR");
const QString kKeyName = QStringLiteral("audio/outputName");
const QString kDefaultName = QStringLiteral("系统默认");

} // namespace

OutputChannelController::OutputChannelController(const MainWindowUi& ui, AudioEngine& engine, QObject* parent)
    : QObject(parent), ui_(ui), engine_(engine)
{
}

void OutputChannelController::onSelectOutputDevice()
{
    if (busy_)
        return;
    busy_ = true;
    // Listing asks PulseAudio and JACK; a server that hangs would freeze the window
    // for the list's timeouts. The list needs no engine, so it is gathered on a
    // thread of its own and the dialog opens when it arrives.
    auto result = std::make_shared<QList<AudioEngine::OutputEndpoint>>();
    QThread* lister = QThread::create([result] { *result = AudioEngine::listOutputs(); });
    connect(lister, &QThread::finished, lister, &QObject::deleteLater);
    connect(lister, &QThread::finished, this, [this, result] { runDialog(*result); });
    lister->start();
}

void OutputChannelController::runDialog(const QList<AudioEngine::OutputEndpoint>& endpoints)
{
    const AudioEngine::OutputEndpoint current = engine_.currentOutput();
    OutputChannelDialog dialog(endpoints, current, ui_.window);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    AudioEngine::OutputEndpoint chosen;
    if (accepted && dialog.chosenEndpoint(&chosen)) {
        QString error;
        if (engine_.setOutput(chosen, &error)) {
            persistOutputDevice();
            updateOutputDeviceTip(chosen.name);
        } else {
            // The engine records a choice even when its device fails to start; put the
            // previous one back so that closing the window does not save the failed one.
            engine_.setOutput(current);
            QMessageBox::warning(ui_.window, QStringLiteral("Sorvane播放器"), error, QMessageBox::Ok);
        }
    }
    busy_ = false;
    emit selectionFinished();
}

void OutputChannelController::applySavedOutputDevice()
{
    QSettings settings;
    AudioEngine::OutputEndpoint saved;
    saved.kind = settings.value(kKeyKind, 0).toInt();
    saved.id = settings.value(kKeyId).toString();
    saved.channelL = settings.value(kKeyChannelL, 0).toInt();
    saved.channelR = settings.value(kKeyChannelR, 1).toInt();
    if (!engine_.setOutput(saved) && saved.kind != SORVANE_OUT_DEFAULT) {
        AudioEngine::OutputEndpoint fallback;
        engine_.setOutput(fallback);
        updateOutputDeviceTip(kDefaultName);
        return;
    }
    updateOutputDeviceTip(settings.value(kKeyName).toString());
}

void OutputChannelController::persistOutputDevice()
{
    const AudioEngine::OutputEndpoint now = engine_.currentOutput();
    QSettings settings;
    settings.setValue(kKeyKind, now.kind);
    settings.setValue(kKeyId, now.id);
    settings.setValue(kKeyChannelL, now.channelL);
    settings.setValue(kKeyChannelR, now.channelR);
}

void OutputChannelController::updateOutputDeviceTip(const QString& name)
{
    QSettings settings;
    QString text = name.trimmed();
    if (text.isEmpty())
        text = settings.value(kKeyName).toString();
    if (text.isEmpty())
        text = kDefaultName;
    settings.setValue(kKeyName, text);
    if (ui_.outputDeviceButton)
        ui_.outputDeviceButton->setToolTip(QStringLiteral("选择输出通道  · %1").arg(text));
}
