#pragma once

#include <QList>
#include <QString>

class QMainWindow;
class QToolButton;
class QWidget;
struct ControlBarUi;
struct MainWindowUi;

// Builds the main window's widget tree under `window` (title bar, folder and song
// cards, waveform card, control bar, hidden value sliders) and records every widget
// in `ui`. Sets the central widget and removes the status bar. Connects nothing.
void buildMainWindowTree(QMainWindow* window, MainWindowUi& ui);

// A tool button made the one way every tool button of the window is made: tooltip,
// auto-raise, 20 x 20 icon, pointing-hand cursor, never takes the keyboard focus.
QToolButton* makeToolButton(const QString& tooltip, const QString& objectName = QString(),
                            bool checkable = false);

// The 17 control bar tool buttons, in bar order.
QList<QToolButton*> controlBarButtons(const ControlBarUi& controls);
