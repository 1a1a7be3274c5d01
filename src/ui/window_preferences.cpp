/*
 * Restores the window geometry, the dock and toolbar state and the splitter sizes from a default
 * QSettings object at startup, and writes the same three keys at close. Missing keys and a null
 * splitter are skipped.
 */
#include "ui/window_preferences.h"

#include "ui/main_window_ui.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>

WindowPreferences::WindowPreferences(const MainWindowUi& ui, QMainWindow* window, QObject* parent)
    : QObject(parent), ui_(ui), window_(window)
{
}

void WindowPreferences::restoreWindowState()
{
    QSettings settings;
    // An absent key gives an empty byte array, which leaves the layout as built.
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window_->restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window/state")).toByteArray();
    // Version 0 is used on both sides, so restoreState accepts the saved state.
    if (!state.isEmpty())
        window_->restoreState(state, 0);
    const QByteArray splitter = settings.value(QStringLiteral("window/splitter")).toByteArray();
    if (!splitter.isEmpty() && ui_.splitter)
        ui_.splitter->restoreState(splitter);

    // Every menu bar under the window is hidden and given a zero maximum height, so none takes
    // room.
    for (QMenuBar* bar : window_->findChildren<QMenuBar*>()) {
        bar->hide();
        bar->setMaximumHeight(0);
    }
}

void WindowPreferences::saveWindowState()
{
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), window_->saveGeometry());
    settings.setValue(QStringLiteral("window/state"), window_->saveState(0));
    if (ui_.splitter)
        settings.setValue(QStringLiteral("window/splitter"), ui_.splitter->saveState());
}
