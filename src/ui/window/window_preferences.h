#pragma once

#include <QObject>

class CompactMode;
class LibraryBrowser;
class QMainWindow;
class TrackViews;
class TransportController;
struct MainWindowUi;

// Reads the preferences once while the window is built and writes them at close,
// through the default QSettings store (organisation and application set at start).
// It keeps the window's own (geometry, splitter, waveform shown) and asks each part
// to restore and save its own keys, in the order they always had. The look and the
// output device keep their own keys in their parts.
class WindowPreferences : public QObject {
    Q_OBJECT
public:
    WindowPreferences(const MainWindowUi& ui, QMainWindow* window, QObject* parent = nullptr);

    // The parts whose state is restored and saved here.
    void setParts(TransportController* transport, LibraryBrowser* browser, TrackViews* views);
    // Compact mode stores the compact player's place at close, while it is still shown.
    void setCompactMode(CompactMode* compact) { compact_ = compact; }

    void restoreWindowState();
    void saveWindowState();

private:
    const MainWindowUi& ui_;
    QMainWindow* window_;
    TransportController* transport_ = nullptr;
    LibraryBrowser* browser_ = nullptr;
    TrackViews* views_ = nullptr;
    CompactMode* compact_ = nullptr;
};
