/*
 * Makes the Qt signal-slot connections that join the window's widgets to the parts that drive
 * them, and the parts to one another. wireWindowParts is the entry point and calls the group
 * functions in a fixed order. Qt runs a signal's direct connections in the order they were made,
 * so that order decides which part reacts first to shared signals such as scanProgress,
 * queueRebuilt, currentTrackChanged, compactSyncNeeded and lookChanged. Every connection names a
 * receiver or context object, so Qt drops it when that object is destroyed.
 */
#include "ui/window/window_wiring.h"

#include "audio/audio_engine.h"
#include "ui/browser/browser_ui.h"
#include "ui/browser/folder_keys.h"
#include "ui/browser/library_browser.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/dialogs/help_dialogs.h"
#include "ui/export/export_controller.h"
#include "ui/files/file_operations.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/looks/looks.h"
#include "ui/mpris/mpris_service.h"
#include "ui/output/output_channel_controller.h"
#include "ui/practice/practice_log.h"
#include "ui/practice/speed_trainer_control.h"
#include "ui/sections/sections_controller.h"
#include "ui/tracks/songs_ui.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/wave_ui.h"
#include "ui/transport/waveform_widget.h"
#include "ui/window/main_window_ui.h"
#include "ui/window/window_chrome.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

// Only modeGroup is tested for null here, so every other control-bar widget and the waveform view
// must exist before this is called.
void wireTransport(const ControlBarUi& u, const WaveUi& wave, AudioEngine& engine, TransportController* t)
{
    QObject::connect(u.tick, &QTimer::timeout, t, &TransportController::onTick);
    QObject::connect(u.restartButton, &QToolButton::clicked, t, &TransportController::onStop);
    QObject::connect(u.prevButton, &QToolButton::clicked, t, &TransportController::onPrev);
    QObject::connect(u.playButton, &QToolButton::clicked, t, &TransportController::onPlayPause);
    QObject::connect(u.nextButton, &QToolButton::clicked, t, &TransportController::onNext);
    QObject::connect(u.resetAllButton, &QToolButton::clicked, t, &TransportController::onResetSongDefaults);
    QObject::connect(u.favoriteButton, &QToolButton::clicked, t, &TransportController::onToggleFavorite);
    QObject::connect(u.volumeSlider, &QSlider::valueChanged, t, &TransportController::onVolumeChanged);
    QObject::connect(u.muteButton, &QToolButton::toggled, t, &TransportController::onMuteToggled);
    QObject::connect(u.pitchSlider, &QSlider::valueChanged, t, &TransportController::onPitchChanged);
    QObject::connect(u.centsSlider, &QSlider::valueChanged, t, &TransportController::onCentsChanged);
    QObject::connect(u.tempoSlider, &QSlider::valueChanged, t, &TransportController::onTempoChanged);
    QObject::connect(u.pitchReset, &QToolButton::clicked, t, &TransportController::onResetPitch);
    QObject::connect(u.centsReset, &QToolButton::clicked, t, &TransportController::onResetCents);
    QObject::connect(u.tempoReset, &QToolButton::clicked, t, &TransportController::onResetTempo);
    // The step buttons pass fixed deltas through lambdas: pitch and cents move by 1 and tempo by
    // 5, so tempoUp calls onTempoStep(+5).
    QObject::connect(u.pitchDown, &QToolButton::clicked, t, [t] { t->onPitchStep(-1); });
    QObject::connect(u.pitchUp, &QToolButton::clicked, t, [t] { t->onPitchStep(+1); });
    QObject::connect(u.centsDown, &QToolButton::clicked, t, [t] { t->onCentsStep(-1); });
    QObject::connect(u.centsUp, &QToolButton::clicked, t, [t] { t->onCentsStep(+1); });
    QObject::connect(u.tempoDown, &QToolButton::clicked, t, [t] { t->onTempoStep(-5); });
    QObject::connect(u.tempoUp, &QToolButton::clicked, t, [t] { t->onTempoStep(+5); });
    QObject::connect(u.setAButton, &QToolButton::clicked, t, &TransportController::onSetA);
    QObject::connect(u.setBButton, &QToolButton::clicked, t, &TransportController::onSetB);
    QObject::connect(u.clearAbButton, &QToolButton::clicked, t, &TransportController::onClearAb);
    if (u.modeGroup)
        QObject::connect(u.modeGroup, &QActionGroup::triggered, t, &TransportController::onModeChanged);
    QObject::connect(&engine, &AudioEngine::playbackEnded, t, &TransportController::onEnded);
    // static_cast does no runtime check, so the waveform view must really be a WaveformWidget for
    // these four connections to be valid.
    auto* w = static_cast<WaveformWidget*>(wave.waveformView);
    QObject::connect(w, &WaveformWidget::seekPressed, t, &TransportController::onSeekPressed);
    QObject::connect(w, &WaveformWidget::seekRequested, t, &TransportController::onWaveformSeek);
    QObject::connect(w, &WaveformWidget::seekReleased, t, &TransportController::onWaveformSeekReleased);
    QObject::connect(w, &WaveformWidget::loopRangeChanged, t, &TransportController::onWaveformLoopChanged);
}

void wireBrowserAndTracks(const BrowserUi& b, const SongsUi& s, LibraryBrowser* browser, TrackViews* views)
{
    // The browser receives the views as its track sort before any signal is connected between the
    // two.
    browser->setTrackSort(views);
    QObject::connect(b.searchDebounce, &QTimer::timeout, browser, &LibraryBrowser::onSearchDebounced);
    QObject::connect(b.searchEdit, &QLineEdit::textChanged, browser, &LibraryBrowser::onSearchChanged);
    QObject::connect(b.folderView, &QTreeWidget::currentItemChanged, browser, &LibraryBrowser::onFolderSelectionChanged);
    // The F5 shortcut is parented to the folder tree's top-level window and uses WindowShortcut
    // context. It therefore fires whenever that window is active, not only while the tree has
    // focus.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), b.folderView->window());
    refresh->setContext(Qt::WindowShortcut);
    QObject::connect(refresh, &QShortcut::activated, browser, &LibraryBrowser::refreshFolders);

    if (s.trackViewGroup)
        QObject::connect(s.trackViewGroup, &QActionGroup::triggered, views,
                [views](QAction* a) { views->applyTrackViewMode(a && a->data().toBool()); });
    QObject::connect(s.clearPlayedButton, &QToolButton::clicked, views, &TrackViews::onClearFolderPlayed);
    QTreeWidget* list = s.playlistView;
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, views,
            [views, list] { views->onPlaylistDoubleClicked(list->indexOfTopLevelItem(list->currentItem())); });
    QObject::connect(list, &QTreeWidget::itemClicked, views, &TrackViews::onPlaylistClicked);
    QObject::connect(list->header(), &QHeaderView::sectionClicked, views, &TrackViews::onHeaderClicked);
    QObject::connect(s.tileView, &QListWidget::itemClicked, views, &TrackViews::onTileClicked);
    QObject::connect(s.tileView, &QListWidget::itemDoubleClicked, views, &TrackViews::onTileDoubleClicked);

    // These seven browser signals drive every redraw of the views, from whole-list refreshes down
    // to scan progress.
    QObject::connect(browser, &LibraryBrowser::browsedListChanged, views, &TrackViews::refreshTrackBrowser);
    QObject::connect(browser, &LibraryBrowser::queueRebuilt, views, &TrackViews::refreshPlaylistWidget);
    QObject::connect(browser, &LibraryBrowser::queueRowsInserted, views, &TrackViews::insertQueueRows);
    QObject::connect(browser, &LibraryBrowser::songsChanged, views, &TrackViews::repaintTracks);
    QObject::connect(browser, &LibraryBrowser::highlightRequested, views, &TrackViews::highlightCurrent);
    QObject::connect(browser, &LibraryBrowser::scrollToCurrentRequested, views, &TrackViews::scrollCurrentTrackIntoView);
    QObject::connect(browser, &LibraryBrowser::scanProgress, views, &TrackViews::setScanProgress);
    // The views report back to the browser: selection and sort changes, and a request to queue the
    // browsed songs.
    QObject::connect(views, &TrackViews::sessionSelectionChanged, browser, &LibraryBrowser::saveSessionSelection);
    QObject::connect(views, &TrackViews::sortChanged, browser, &LibraryBrowser::followSortOrder);
    QObject::connect(views, &TrackViews::browsedQueueWanted, browser, &LibraryBrowser::queueBrowsedSongs);
}

void wireFileOperations(FileOperations* files, LibraryBrowser* browser, TrackViews* views, TransportController* t,
                        KeyDetectionQueue* keys)
{
    // The file operations receive direct pointers to the browser, views and transport before any
    // of their signals are connected.
    files->setParts(browser, views, t);
    QObject::connect(files, &FileOperations::libraryChanged, browser, &LibraryBrowser::refreshAfterLibraryChange);
    QObject::connect(files, &FileOperations::libraryRootWanted, browser, &LibraryBrowser::ensureLibraryRoot);
    QObject::connect(files, &FileOperations::addLibraryRootRequested, browser, &LibraryBrowser::onChooseHome);
    QObject::connect(files, &FileOperations::removeLibraryRootRequested, browser, &LibraryBrowser::onRemoveLibraryRoot);
    QObject::connect(files, &FileOperations::refreshFoldersRequested, browser, &LibraryBrowser::refreshFolders);
    // A picker: after the menu has closed.
    QObject::connect(files, &FileOperations::relocateLibraryRootRequested, browser,
                     &LibraryBrowser::onRelocateLibraryRoot, Qt::QueuedConnection);
    QObject::connect(files, &FileOperations::libraryErrorRaised, browser, &LibraryBrowser::showLibraryError);
    // The folder list is rebuilt first so that selectFolder can find the new directory; the filter
    // is applied only after that.
    QObject::connect(files, &FileOperations::folderCreated, browser, [browser](const QString& dir) {
        browser->refreshFolderList();
        browser->selectFolder(dir);
        browser->applyCurrentFilter(true);
    });
    QObject::connect(files, &FileOperations::releasedSongGone, t, &TransportController::showNoSong);
    QObject::connect(files, &FileOperations::playRequested, t,
            [t](int index, bool autoPlay, bool userPick, bool quiet) { t->playIndex(index, autoPlay, userPick, quiet); });
    QObject::connect(files, &FileOperations::favoriteToggleRequested, t, &TransportController::toggleFavoritePath);
    QObject::connect(files, &FileOperations::playedMarkClearRequested, views, &TrackViews::clearPathPlayed);
    // When keys is null, key detection requests from the file operations are simply not connected
    // to anything.
    if (keys)
        QObject::connect(files, &FileOperations::keyDetectionWanted, keys, &KeyDetectionQueue::enqueueKeyDetection);
    // A scan step and a queue rebuild each let the file operations try to play the first song, and
    // any change of current track cancels that pending attempt. wireWindowParts makes these
    // connections before the views' connections to the same signals, so the file operations run
    // first.
    QObject::connect(browser, &LibraryBrowser::scanProgress, files, &FileOperations::playFirstWhenScanned);
    QObject::connect(browser, &LibraryBrowser::queueRebuilt, files, &FileOperations::playFirstWhenScanned);
    QObject::connect(t, &TransportController::currentTrackChanged, files, &FileOperations::cancelPlayFirst);
}

void wireFileMenus(const BrowserUi& b, const SongsUi& s, FileOperations* files)
{
    // Each view's context-menu request goes to its own handler. These signals fire only when the
    // widget's context menu policy is Qt::CustomContextMenu.
    QObject::connect(s.playlistView, &QWidget::customContextMenuRequested, files, &FileOperations::onPlaylistContextMenu);
    QObject::connect(s.tileView, &QWidget::customContextMenuRequested, files, &FileOperations::onTileContextMenu);
    QObject::connect(b.folderView, &QWidget::customContextMenuRequested, files, &FileOperations::onFolderContextMenu);
}

void wireSongDelete(TrackViews* views, FileOperations* files)
{
    QObject::connect(views, &TrackViews::deleteRequested, files, &FileOperations::deleteSelectedSongs);
}

void wireBrowserToTransport(LibraryBrowser* browser, TrackViews* views, TransportController* t)
{
    // The browser and the views both open tracks through this same lambda, so both forward all
    // four arguments unchanged to playIndex.
    auto open = [t](int index, bool autoPlay, bool userPick, bool quiet) { t->playIndex(index, autoPlay, userPick, quiet); };
    QObject::connect(browser, &LibraryBrowser::openTrackRequested, t, open);
    QObject::connect(views, &TrackViews::openTrackRequested, t, open);
    QObject::connect(views, &TrackViews::resumeRequested, t, &TransportController::resumeIfPaused);
    QObject::connect(browser, &LibraryBrowser::closeTrackRequested, t, &TransportController::closeOpenSong);
    QObject::connect(browser, &LibraryBrowser::restoredTrackLoaded, t, &TransportController::onRestoredTrackLoaded);
    // The browser is registered for session restore before the transport's session signal is
    // connected back to it.
    t->setSessionRestore(browser);
    QObject::connect(t, &TransportController::sessionSelectionChanged, browser, &LibraryBrowser::saveSessionSelection);
    QObject::connect(t, &TransportController::currentTrackChanged, views, &TrackViews::highlightCurrent);
    QObject::connect(t, &TransportController::trackDurationRecorded, views, &TrackViews::updateTrackCells);
    QObject::connect(t, &TransportController::songFaultChanged, views, &TrackViews::updateTrackCells);
    // A played mark from the transport only ever sets the tile's mark, so true is always passed.
    QObject::connect(t, &TransportController::trackPlayedMarked, views,
            [views](const QString& path) { views->updateTilePlayedMark(path, true); });
}

void wireFavorites(LibraryBrowser* browser, TrackViews* views, TransportController* t)
{
    QObject::connect(t, &TransportController::favoriteChanged, browser, [browser, views](const QString& path) {
        // The test uses the folder the browser shows when the signal arrives, not the folder that
        // holds the changed song.
        if (isFavoritesFolder(browser->currentFolder()))
            browser->applyCurrentFilter(true);
        else
            views->updatePlaylistFavoriteIcon(path);
    });
}

void wireKeyQueue(KeyDetectionQueue* keys, TrackViews* views, TransportController* t, LibraryBrowser* browser,
                  FileOperations* files)
{
    QObject::connect(keys, &KeyDetectionQueue::trackKeyChanged, views, &TrackViews::updateTrackCells);
    QObject::connect(keys, &KeyDetectionQueue::headerRefreshWanted, t, &TransportController::refreshHeader);
    QObject::connect(keys, &KeyDetectionQueue::fineTuningRequested, t, &TransportController::applyFineTuning);
    // The lambda takes no arguments, so only the dirty mark on the search index is set, whatever
    // the signal carries.
    QObject::connect(keys, &KeyDetectionQueue::searchIndexStale, browser, [browser] { browser->markSearchIndexDirty(); });
    QObject::connect(files, &FileOperations::originalKeyRequested, keys, &KeyDetectionQueue::openOriginalKeyDialog);
    QObject::connect(files, &FileOperations::adoptDetectedKeysRequested, keys, &KeyDetectionQueue::adoptDetectedKeys);
}

namespace {

void wireCompactPlayer(const MainWindowUi& u, const WindowParts& p)
{
    // compactPlayer, compact and transport are used without null checks, so all three must be set.
    CompactPlayerWindow* c = p.compactPlayer;
    TransportController* t = p.transport;
    // The same menu object as the bar's mode button: one set of mode actions.
    c->modeButton()->setMenu(u.controls.modeMenu);
    // InstantPopup opens the shared mode menu on any press of the button, with no separate arrow
    // to click.
    c->modeButton()->setPopupMode(QToolButton::InstantPopup);
    QObject::connect(u.title.compactModeButton, &QToolButton::clicked, p.compact, &CompactMode::enterCompactMode);
    QObject::connect(c, &CompactPlayerWindow::restoreRequested, p.compact, &CompactMode::exitCompactMode);
    QObject::connect(c->restartButton(), &QToolButton::clicked, t, &TransportController::onStop);
    QObject::connect(c->prevButton(), &QToolButton::clicked, t, &TransportController::onPrev);
    QObject::connect(c->playButton(), &QToolButton::clicked, t, &TransportController::onPlayPause);
    QObject::connect(c->nextButton(), &QToolButton::clicked, t, &TransportController::onNext);
    QObject::connect(c->resetAllButton(), &QToolButton::clicked, t, &TransportController::onResetSongDefaults);
    QObject::connect(c->favoriteButton(), &QToolButton::clicked, t, &TransportController::onToggleFavorite);
    // This is connected before wireSections adds its own compactSyncNeeded handler, so the player
    // is synced before its section text is set.
    QObject::connect(t, &TransportController::compactSyncNeeded, p.compact, &CompactMode::syncCompactPlayer);
}

void wireMenus(const MenusUi& m, const WindowParts& p)
{
    TransportController* t = p.transport;
    // The menu's A/B edit goes to the same exporter slot as the control bar's edit button.
    QObject::connect(m.editAbAction, &QAction::triggered, p.exporter, &ExportController::onEditAbTimes);
    QObject::connect(m.clearAbAction, &QAction::triggered, t, &TransportController::onClearAb);
    // The file actions open dialogs: queued, so the menu has closed first.
    QObject::connect(m.chooseHomeAction, &QAction::triggered, p.browser, &LibraryBrowser::onChooseHome,
                     Qt::QueuedConnection);
    QObject::connect(m.addFilesAction, &QAction::triggered, p.files, &FileOperations::onAddFiles, Qt::QueuedConnection);
    QObject::connect(m.addFolderAction, &QAction::triggered, p.files, &FileOperations::onAddFolder, Qt::QueuedConnection);
    // Copy path opens no dialog, so it runs directly without a queued connection.
    QObject::connect(m.copyPathAction, &QAction::triggered, p.files, &FileOperations::onCopyPath);
    // Export is a round trip: the file operations ask the exporter for an MP3, and its exported
    // signal returns to them so they can handle the written file.
    QObject::connect(p.files, &FileOperations::exportRequested, p.exporter, &ExportController::onExportMp3);
    QObject::connect(p.exporter, &ExportController::exported, p.files, &FileOperations::onSongFileWritten);
    // Play pressed while the queue is empty is handed to the file operations.
    QObject::connect(t, &TransportController::playRequestedOnEmptyQueue, p.files, &FileOperations::onPlayWithEmptyQueue);
    QObject::connect(m.playPauseAction, &QAction::triggered, t, &TransportController::onPlayPause);
    QObject::connect(m.fadeInAction, &QAction::toggled, t, &TransportController::onFadeInToggled);
    QObject::connect(m.fadeOutAction, &QAction::toggled, t, &TransportController::onFadeOutToggled);
    QObject::connect(m.highQualityStretchAction, &QAction::toggled, t, &TransportController::onHighQualityStretchToggled);
    HelpDialogs* help = p.help;
    QObject::connect(m.shortcutsAction, &QAction::triggered, help, &HelpDialogs::onShortcuts);
    // Pairs each help action with the title and text file name that it shows.
    struct Doc {
        QAction* action;
        QString title;
        QString file;
    };
    // Each lambda captures d by value, because the Doc objects in the initializer list end with
    // the loop while the connections remain.
    for (const Doc& d : {Doc{m.privacyAction, QStringLiteral("隐私政策"), QStringLiteral("PRIVACY.txt")},
                         Doc{m.noticeAction, QStringLiteral("声明"), QStringLiteral("NOTICE.txt")},
                         Doc{m.programLicenseAction, QStringLiteral("Sorvane（GPL v3 或更高版本）"),
                             QStringLiteral("GPL-3.txt")},
                         Doc{m.rubberBandLicenseAction, QStringLiteral("Rubber Band（GPL v2 或更高版本）"),
                             QStringLiteral("GPL-2.txt")},
                         Doc{m.soundTouchLicenseAction, QStringLiteral("SoundTouch（LGPL v2.1）"),
                             QStringLiteral("SoundTouch-LGPL.txt")},
                         Doc{m.lameLicenseAction, QStringLiteral("LAME（LGPL v2）"), QStringLiteral("LAME-LGPL.txt")},
                         Doc{m.ffmpegLicenseAction, QStringLiteral("FFmpeg（LGPL）"), QStringLiteral("FFmpeg-LGPL.txt")}})
        QObject::connect(d.action, &QAction::triggered, help, [help, d] { help->showLicenseDocument(d.title, d.file); });
    QObject::connect(m.aboutAction, &QAction::triggered, help, &HelpDialogs::onAbout);
}

} // namespace

// p.engine is dereferenced, so it must be set. The groups are wired in the fixed order below, and
// the order matters wherever two of them listen to the same signal.
void wireWindowParts(const MainWindowUi& u, const WindowParts& p)
{
    TransportController* t = p.transport;
    // First: the file operations hear of the scan and of a song opened before the views do.
    wireFileOperations(p.files, p.browser, p.views, t, p.keys);
    wireKeyQueue(p.keys, p.views, t, p.browser, p.files);
    wireTransport(u.controls, u.wave, *p.engine, t);
    // The output device button and the A/B edit button go straight to their controllers.
    QObject::connect(u.controls.outputDeviceButton, &QToolButton::clicked, p.output,
                     &OutputChannelController::onSelectOutputDevice);
    QObject::connect(u.controls.editAbButton, &QToolButton::clicked, p.exporter, &ExportController::onEditAbTimes);
    // Opening a song tells the speed trainer, and the trainer in turn may ask the chrome to refit
    // the control bar.
    QObject::connect(t, &TransportController::currentTrackChanged, p.trainer, &SpeedTrainerControl::onSongOpened);
    QObject::connect(p.trainer, &SpeedTrainerControl::controlBarRefitNeeded, p.chrome, &WindowChrome::fitControlBar);
    TrackViews* views = p.views;
    LibraryBrowser* browser = p.browser;
    // A recorded practice updates that song's cells and marks the search index dirty, so later
    // searches see the new data.
    QObject::connect(p.practiceLog, &PracticeLog::practiceRecorded, views, [views, browser](const QString& path) {
        views->updateTrackCells(path);
        browser->markSearchIndexDirty();
    });
    // An icon change redraws the views first and the window chrome second.
    QObject::connect(t, &TransportController::controlIconsChanged, views, &TrackViews::refreshViewIcons);
    QObject::connect(t, &TransportController::controlIconsChanged, p.chrome, &WindowChrome::refreshWindowChrome);
    // Mode changes also reach the MPRIS service, alongside the transport's own connection to the
    // mode group.
    QObject::connect(u.controls.modeGroup, &QActionGroup::triggered, p.mpris, &MprisService::notifyChanges);

    wireBrowserAndTracks(u.browser, u.songs, browser, views);
    wireFileMenus(u.browser, u.songs, p.files);
    wireSongDelete(views, p.files);
    wireBrowserToTransport(browser, views, t);
    wireFavorites(browser, views, t);
    // In this order: the bar's icons before the compact player copies them, the bar fitted last.
    QObject::connect(p.looks, &Looks::lookChanged, static_cast<WaveformWidget*>(u.wave.waveformView),
                     &WaveformWidget::setLook);
    QObject::connect(p.looks, &Looks::lookChanged, t, &TransportController::refreshControlIcons);
    QObject::connect(p.looks, &Looks::lookChanged, p.compact, &CompactMode::syncCompactPlayer);
    QObject::connect(p.looks, &Looks::lookChanged, p.chrome, &WindowChrome::fitControlBar);

    // The title bar's maximise button toggles through the chrome.
    QObject::connect(u.title.maxButton, &QToolButton::clicked, p.chrome, &WindowChrome::toggleMaximized);
    // The compact player is wired before the sections, which keeps its compactSyncNeeded handler
    // ahead of the one that shows the section name.
    wireCompactPlayer(u, p);
    wireMenus(u.menus, p);
    wireSections(u, p);
}

// The sections controller hears of each newly opened song and of the waveform's section clicks and
// edge drags. It also fills the A/B menu and the song menus, and gives the compact player its
// section name.
void wireSections(const MainWindowUi& u, const WindowParts& p)
{
    SectionsController* s = p.sections;
    TransportController* t = p.transport;
    auto* wave = static_cast<WaveformWidget*>(u.wave.waveformView);
    QObject::connect(t, &TransportController::currentTrackChanged, s, &SectionsController::onSongOpened);
    QObject::connect(wave, &WaveformWidget::sectionClicked, s, &SectionsController::loopSection);
    QObject::connect(wave, &WaveformWidget::sectionEdgeMoved, s, &SectionsController::onSectionEdgeMoved);
    // The connection is queued so the menu closes before the section is saved. A missing action is
    // simply skipped.
    if (u.menus.saveSectionAction)
        QObject::connect(u.menus.saveSectionAction, &QAction::triggered, s, &SectionsController::saveAbAsSection,
                         Qt::QueuedConnection);
    if (QMenu* ab = u.menus.abMenu) {
        // The list is made each time the menu opens: it follows the open song.
        QObject::connect(ab, &QMenu::aboutToShow, s, [ab, s] {
            // Only direct child submenus named "sectionsMenu" are removed and deleted, so submenus
            // from an earlier opening do not pile up.
            for (QMenu* old : ab->findChildren<QMenu*>(QStringLiteral("sectionsMenu"), Qt::FindDirectChildrenOnly)) {
                ab->removeAction(old->menuAction());
                delete old; // closed now: only this menu's opening can reach it
            }
            // With no song path, the A/B menu gets no section entries on this opening.
            if (!s->songPath().isEmpty())
                s->fillMenu(ab, s->songPath());
        });
    }
    if (p.files)
        p.files->setTrackMenuExtension([s](QMenu* menu, const QString& path) { s->fillMenu(menu, path); });
    if (CompactPlayerWindow* c = p.compactPlayer) {
        // One lambda copies the current section name to the compact player. It runs on each
        // compact sync and on each change to the sections.
        const auto show = [c, s] { c->setSectionText(s->currentSectionName()); };
        QObject::connect(t, &TransportController::compactSyncNeeded, c, show);
        QObject::connect(s, &SectionsController::sectionsChanged, c, show);
    }
}
