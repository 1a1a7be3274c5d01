#pragma once

// The window's widget tree with the browser and the track views wired by the
// main window's own wiring, without the rest of the window.

#include "audio/audio_engine.h"
#include "player/playlist.h"
#include "ui/browser/library_browser.h"
#include "ui/window/main_window_layout.h"
#include "ui/window/main_window_ui.h"
#include "ui/window/window_wiring.h"
#include "ui/tracks/track_texts.h"
#include "ui/tracks/track_views.h"
#include "ui_test_support.h"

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
        window = std::make_unique<QMainWindow>();
        buildMainWindowTree(window.get(), ui);
        ui.browser.searchDebounce = new QTimer(window.get());
        ui.browser.searchDebounce->setSingleShot(true);
        ui.browser.searchDebounce->setInterval(120);
        engine = new AudioEngine(window.get());
        browser = new LibraryBrowser(ui.browser, window.get(), *engine, library, playlist, window.get());
        views = new TrackViews(ui.songs, window.get(), *engine, library, playlist, window.get());
        views->setBrowser(browser);
        wireBrowserAndTracks(ui.browser, ui.songs, browser, views);
    }

    // The constructor's start-up steps of the browser.
    void start()
    {
        browser->loadLibraryRoots();
        browser->scanHome();
        browser->refreshFolderList();
        browser->applyCurrentFilter(false);
        waitForScan();
    }

    // New songs are read on a worker; their batches arrive through the event loop.
    bool waitForScan(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !browser->isScanning(); }, timeoutMs);
    }

    Library& library;
    Playlist playlist;
    MainWindowUi ui;
    std::unique_ptr<QMainWindow> window;
    AudioEngine* engine = nullptr;
    LibraryBrowser* browser = nullptr;
    TrackViews* views = nullptr;
};

// The generated library (two group folders) shown in a browser window of the
// default size, with helpers that read the song list and the queue.
class ShownBrowserFixture : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        QSettings().clear();
        QSettings().setValue("library/homePaths", QStringList{groupA_, groupB_});
        rig_ = std::make_unique<BrowserRig>(library_);
        rig_->ui.browser.folderView->setAnimated(false);
        rig_->window->resize(1100, 720);
        rig_->start();
        rig_->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig_->window.get()));
    }

    QTreeWidget* list() const { return rig_->ui.songs.playlistView; }

    QStringList shown() const
    {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            out << list()->topLevelItem(i)->text(0);
        return out;
    }

    QStringList queue() const
    {
        QStringList out;
        for (const QString& p : rig_->playlist.paths())
            out << trackDisplayName(p);
        return out;
    }

    std::unique_ptr<BrowserRig> rig_;
};
