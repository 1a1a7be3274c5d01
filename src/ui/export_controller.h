#pragma once

#include <QObject>
#include <QString>

class AudioEngine;
class Library;
struct MainWindowUi;

// The A/B time editor and the MP3 export with its progress.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class ExportController : public QObject {
    Q_OBJECT
public:
    explicit ExportController(const MainWindowUi& ui, AudioEngine& engine, Library& library, QObject* parent = nullptr);

public slots:
    void onEditAbTimes();
    void onExportMp3(const QString& presetPath = QString());
    void onExportProgress(int percent);
    void onExportFinished(bool ok, const QString& message);

private:
    const MainWindowUi& ui_;
    AudioEngine& engine_;
    Library& library_;
};
