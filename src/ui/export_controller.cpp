/*
 * Keeps references to the window's widgets, the audio engine and the library for the A/B editor
 * and MP3 export slots, and each slot returns at once without reading them.
 */
#include "ui/export_controller.h"

ExportController::ExportController(const MainWindowUi& ui, AudioEngine& engine, Library& library, QObject* parent)
    : QObject(parent), ui_(ui), engine_(engine), library_(library)
{
}

void ExportController::onEditAbTimes()
{
}

void ExportController::onExportMp3(const QString&)
{
}

void ExportController::onExportProgress(int)
{
}

void ExportController::onExportFinished(bool, const QString&)
{
}
