#include "ui/output_channel_controller.h"

OutputChannelController::OutputChannelController(const MainWindowUi& ui, AudioEngine& engine, QObject* parent)
    : QObject(parent), ui_(ui), engine_(engine)
{
}

void OutputChannelController::onSelectOutputDevice()
{
}

void OutputChannelController::applySavedOutputDevice()
{
}

void OutputChannelController::persistOutputDevice()
{
}
