/*
 * Restores the window's geometry, dock and toolbar state and splitter sizes at startup and writes
 * them back at close, each under a "window/" key in a default QSettings object. The parts given
 * through setParts and setCompactMode may stay null and are then skipped. When set, each part
 * receives the same settings object to read or write its own keys. restoreWindowState must
 * therefore run after setParts for those parts to be restored.
 */
#include "ui/window/window_preferences.h"

#include "ui/compact/compact_mode.h"
#include "ui/browser/library_browser.h"
#include "ui/window/main_window_ui.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QToolButton>

// ui_ is a reference, so the MainWindowUi must outlive this object. window_ is used without a null
// check in both methods, so it must be set.
WindowPreferences::WindowPreferences(const MainWindowUi& ui, QMainWindow* window, QObject* parent)
    : QObject(parent), ui_(ui), window_(window)
{
}

void WindowPreferences::setParts(TransportController* transport, LibraryBrowser* browser, TrackViews* views)
{
    transport_ = transport;
    browser_ = browser;
    views_ = views;
}

void WindowPreferences::restoreWindowState()
{
    QSettings settings;
    // A missing key gives an empty byte array, so on a first start the window keeps the geometry
    // it was built with.
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        window_->restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window/state")).toByteArray();
    // The version 0 passed here matches saveState(0) below; Qt rejects a state that was saved
    // under a different version number.
    if (!state.isEmpty())
        window_->restoreState(state, 0);
    const QByteArray splitter = settings.value(QStringLiteral("window/splitter")).toByteArray();
    if (!splitter.isEmpty() && ui_.splitter)
        ui_.splitter->restoreState(splitter);

    if (transport_)
        transport_->restorePreferences(settings, ui_.menus.fadeInAction, ui_.menus.fadeOutAction,
                                       ui_.menus.highQualityStretchAction);
    if (views_)
        views_->restorePreferences(settings);

    // When no value is stored the default is true, so the waveform starts out shown.
    if (ui_.controls.waveToggle)
        ui_.controls.waveToggle->setChecked(settings.value(QStringLiteral("window/showWaveform"), true).toBool());

    // Every QMenuBar under the window is hidden and capped at zero height, so it takes no room
    // even if something shows it again later.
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
    if (transport_)
        transport_->savePreferences(settings, ui_.menus.fadeInAction, ui_.menus.fadeOutAction,
                                    ui_.menus.highQualityStretchAction);
    if (views_)
        views_->savePreferences(settings);
    if (browser_)
        browser_->saveLibraryRoots();
    if (ui_.controls.waveToggle)
        settings.setValue(QStringLiteral("window/showWaveform"), ui_.controls.waveToggle->isChecked());
    // sync writes the values set above to the store before compact mode and the browser save their
    // own state through their own calls rather than through this settings object.
    settings.sync();
    if (compact_)
        compact_->saveCompactPlayerPos();
    if (browser_)
        browser_->saveSessionSelection();
}
