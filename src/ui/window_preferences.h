#pragma once

#include <QObject>

class QMainWindow;
struct MainWindowUi;

// Reads the preferences once while the window is built and writes them at close,
// through the default QSettings store (organisation and application set at start).
class WindowPreferences : public QObject {
    Q_OBJECT
public:
    WindowPreferences(const MainWindowUi& ui, QMainWindow* window, QObject* parent = nullptr);

    void restoreWindowState();
    void saveWindowState();

private:
    const MainWindowUi& ui_;
    QMainWindow* window_;
};
