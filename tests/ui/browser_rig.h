/*
 * Builds a QMainWindow holding the main window's widget tree, then creates an AudioEngine, a
 * LibraryBrowser and a TrackViews parented to it and joins them with signals: the search field and
 * its debounce timer feed the browser, the browser's signals drive the views' refreshes, and
 * clicks in the playlist, its header and the tile view go to the views. A test builds the rig on a
 * Library it keeps alive, calls start() to run the browser's start-up steps and wait out the first
 * scan, then drives the widgets in ui.
 */
#pragma once

// The window's widget tree with the browser and the track views wired as the
// main window wires them, without the rest of the window.

#include "audio/audio_engine.h"
#include "player/playlist.h"
#include "ui/library_browser.h"
#include "ui/main_window_layout.h"
#include "ui/main_window_ui.h"
#include "ui/track_views.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

struct BrowserRig {
    explicit BrowserRig(Library& library) : library(library)
    {
        // The widget tree has to exist before the timer, engine, browser and views are made, since
        // all of them are handed ui or hang off the window.
        window = std::make_unique<QMainWindow>();
        buildMainWindowTree(window.get(), ui);
        // The debounce timer is made here rather than by buildMainWindowTree; being single-shot,
        // each start gives at most one timeout, 120 ms later.
        ui.searchDebounce = new QTimer(window.get());
        ui.searchDebounce->setSingleShot(true);
        ui.searchDebounce->setInterval(120);
        // Parented to the window, so the engine, browser and views are deleted with it when the
        // unique_ptr is reset; the raw pointers below do not own them.
        engine = new AudioEngine(window.get());
        browser = new LibraryBrowser(ui, *engine, library, playlist, window.get());
        views = new TrackViews(ui, *engine, library, playlist, window.get());
        views->setBrowser(browser);
        QObject::connect(ui.searchEdit, &QLineEdit::textChanged, browser, &LibraryBrowser::onSearchChanged);
        QObject::connect(ui.searchDebounce, &QTimer::timeout, browser, &LibraryBrowser::onSearchDebounced);
        QObject::connect(ui.folderView, &QTreeWidget::currentItemChanged, browser,
                         &LibraryBrowser::onFolderSelectionChanged);
        QObject::connect(browser, &LibraryBrowser::browsedListChanged, views, &TrackViews::refreshTrackBrowser);
        QObject::connect(browser, &LibraryBrowser::queueRebuilt, views, &TrackViews::refreshPlaylistWidget);
        QObject::connect(browser, &LibraryBrowser::queueRowsInserted, views, &TrackViews::insertQueueRows);
        QObject::connect(browser, &LibraryBrowser::songsChanged, views, &TrackViews::repaintTracks);
        QObject::connect(browser, &LibraryBrowser::highlightRequested, views, &TrackViews::highlightCurrent);
        QObject::connect(browser, &LibraryBrowser::restoringSessionChanged, views, &TrackViews::setRestoring);
        QObject::connect(browser, &LibraryBrowser::scanProgress, views, &TrackViews::setScanProgress);
        QObject::connect(views, &TrackViews::sessionSelectionChanged, browser, &LibraryBrowser::saveSessionSelection);
        // A lambda, because itemDoubleClicked passes an item while the views take a row: the row
        // is that of the tree's current item.
        QObject::connect(ui.playlistView, &QTreeWidget::itemDoubleClicked, views, [this] {
            views->onPlaylistDoubleClicked(ui.playlistView->indexOfTopLevelItem(ui.playlistView->currentItem()));
        });
        QObject::connect(ui.playlistView, &QTreeWidget::itemClicked, views, &TrackViews::onPlaylistClicked);
        QObject::connect(ui.playlistView->header(), &QHeaderView::sectionClicked, views, &TrackViews::onHeaderClicked);
        QObject::connect(ui.tileView, &QListWidget::itemClicked, views, &TrackViews::onTileClicked);
        QObject::connect(ui.tileView, &QListWidget::itemDoubleClicked, views, &TrackViews::onTileDoubleClicked);
    }

    // The constructor's start-up steps of the browser.
    void start()
    {
        // The order matters: roots are loaded before the scan, and the folder list and filter are
        // built after it has started.
        browser->loadLibraryRoots();
        browser->scanHome();
        browser->refreshFolderList();
        browser->applyCurrentFilter(false);
        // The wait's result is dropped, so a scan still running after 20 s is not reported here.
        waitForScan();
    }

    // New songs are read on a worker; their batches arrive through the event loop.
    bool waitForScan(int timeoutMs = 20000)
    {
        // qWaitFor keeps the event loop running while it polls, which the worker's batches need;
        // it returns false on timeout.
        return QTest::qWaitFor([this] { return !browser->isScanning(); }, timeoutMs);
    }

    // Held by reference: the caller's Library must outlive the rig.
    Library& library;
    // Declared before window, so the playlist and ui are destroyed after it, once the browser and
    // views that were handed them are gone.
    Playlist playlist;
    MainWindowUi ui;
    std::unique_ptr<QMainWindow> window;
    AudioEngine* engine = nullptr;
    LibraryBrowser* browser = nullptr;
    TrackViews* views = nullptr;
};
