#pragma once

#include <QObject>

class AudioEngine;
class CompactMode;
class LibraryBrowser;
class Playlist;
class QMainWindow;
class TrackViews;
class TransportController;
struct MainWindowUi;

// Reads the preferences once while the window is built and writes them at close,
// through the default QSettings store (organisation and application set at start).
// A stored number outside its range reads as its default. The look and the
// output device keep their own keys in their parts.
class WindowPreferences : public QObject {
    Q_OBJECT
public:
    WindowPreferences(const MainWindowUi& ui, QMainWindow* window, AudioEngine& engine, Playlist& playlist,
                      QObject* parent = nullptr);

    // The parts whose state is restored and saved here.
    void setParts(TransportController* transport, LibraryBrowser* browser, TrackViews* views);
    // Compact mode stores the compact player's place at close, while it is still shown.
    void setCompactMode(CompactMode* compact) { compact_ = compact; }

    void restoreWindowState();
    void saveWindowState();

signals:
    // The mode was set with the actions' signals quiet: the mode button shows it again.
    void playModeRestored();

private:
    const MainWindowUi& ui_;
    QMainWindow* window_;
    AudioEngine& engine_;
    Playlist& playlist_;
    TransportController* transport_ = nullptr;
    LibraryBrowser* browser_ = nullptr;
    TrackViews* views_ = nullptr;
    CompactMode* compact_ = nullptr;
};
