#pragma once

#include <QObject>

class AudioEngine;
struct MainWindowUi;

// The output channel dialog and the saved output device.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class OutputChannelController : public QObject {
    Q_OBJECT
public:
    explicit OutputChannelController(const MainWindowUi& ui, AudioEngine& engine, QObject* parent = nullptr);

public slots:
    void onSelectOutputDevice();
    void applySavedOutputDevice();
    void persistOutputDevice();

private:
    const MainWindowUi& ui_;
    AudioEngine& engine_;
};
