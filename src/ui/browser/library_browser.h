#pragma once

#include "library/folder_walk.h"
#include "ui/browser/library_folders.h"
#include "ui/browser/session_restore.h"
#include "ui/browser/search_index.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QList>
#include <QStringList>

#include <utility>

class AudioEngine;
class Library;
class LibraryScanner;
class Playlist;
class TrackSort;
class QFileSystemWatcher;
class QIcon;
class QTimer;
class QTreeWidgetItem;
struct FolderNode;
struct BrowserUi;
class QWidget;

// The left pane: group folders and their persistence, the folder tree with the
// favourites and one open drawer, the search with its results entry, which
// songs the browser shows, the queue following the browser, and the last
// folder and song saved and restored. GUI thread only.
//
// It reads the open song from the engine facade and asks the transport for
// everything that opens or closes a song through its signals.
class LibraryBrowser : public QObject, public SessionRestore, public LibraryFolders {
    Q_OBJECT
public:
    LibraryBrowser(const BrowserUi& ui, QWidget* window, const AudioEngine& engine, Library& library,
                   Playlist& playlist, QObject* parent = nullptr);

    // Group folders
    void loadLibraryRoots();
    void saveLibraryRoots() const;
    const QStringList& libraryRoots() const { return libraryRoots_; }
    bool addLibraryRoot(const QString& dir);
    bool isLibraryRoot(const QString& key) const override;
    bool hasLibraryRoot() const override;
    bool ensureLibraryRoot();
    // A group folder that went away (renamed, on a drive not plugged in) points
    // at dir instead, in its place in the list; its songs' records follow, as
    // they do when a folder is renamed. False (and a box) when dir cannot be used.
    bool relocateLibraryRoot(const QString& root, const QString& dir);
    // The tree shows this group folder marked "文件夹不存在".
    static constexpr int kFolderRoleMissing = Qt::UserRole + 1;

    // Folder keys and paths
    QString currentFolder() const override;
    // The tree is built and none of its entries is current.
    bool noFolderPicked() const;
    QString folderAbsPath(const QString& key) const override;
    QString folderForTrackPath(const QString& path) const;
    bool pathIsUnderHome(const QString& path) const override;
    int playlistIndexOfPath(const QString& path) const;
    QStringList expandedFolderPaths() const;
    QTreeWidgetItem* findFolderItem(QTreeWidgetItem* item, const QString& key) const;
    QTreeWidgetItem* findFolderItem(const QString& key) const;

    // Texts of the current entry and its ancestors, from the top: the caption's parts.
    QStringList currentEntryTexts() const;

    // The songs the browser shows, in the views' sort order.
    QStringList visiblePaths() const;
    // The queue holds the songs shown (in any order).
    bool queueHoldsBrowsedSongs() const;
    // The views own the sort order; without them the songs come by the first column, ascending.
    void setTrackSort(const TrackSort* sort) { sort_ = sort; }
    bool searchActive() const override { return !searchText_.isEmpty(); }
    const QString& searchText() const { return searchText_; }
    void markSearchIndexDirty() { index_.markDirty(); }
    bool restoringSession() const override { return restoringSession_; }

    // Returns at once: a worker lists the folders; removals and categories
    // are applied when its walk lands, new songs arrive in batches.
    void scanHome();

    // The browser owns the queue; the other parts ask for these changes.
    // A queue of the browsed songs takes the new sort order, its current song kept.
    void followSortOrder();
    void queueBrowsedSongs();
    // A song opened from outside (the command line) is queued alone unless already queued.
    void queueSongAlone(const QString& path);
    // Reads, off the GUI thread, the songs library.json holds without a length or credits.
    void completeLoadedSongs();
    bool isScanning() const override;
    void cancelScan();
    // Waits this long after the last change the file system reported before it
    // looks again: a copy of a whole album is one rescan, not one per file.
    static constexpr int kWatchSettleMs = 700;
    void refreshFolderList();
    void selectFolder(const QString& key);
    void applyDrawerExpansion(QTreeWidgetItem* selected);
    void showSearchResultsFolder();
    void commitSearchText(const QString& trimmed);
    void rebuildSearchIndex();
    void applyCurrentFilter(bool closeOutside);
    // The one way to show a changed library: rescan the group folders, rebuild the tree,
    // pick `select` when given, and filter the songs again.
    void refreshAfterLibraryChange(bool closeOutside, const QString& select = QString());

    void showLibraryError(const QString& text);

public slots:
    // F5 and the folder menu's 刷新, and the watcher once the folders shown settle:
    // the group folders are listed again on the scanner's worker, the tree after it.
    void refreshFolders();
    // The folder menu of a group folder that is gone: the picker, then relocateLibraryRoot.
    void onRelocateLibraryRoot(const QString& root);
    void saveSessionSelection() const;
    void onSearchChanged(const QString& text);
    void onSearchDebounced();
    void onFolderSelectionChanged();
    void onChooseHome();
    void onRemoveLibraryRoot();
    void restoreSessionSelection();

signals:
    // The views show the browsed songs again (folder change, search).
    void browsedListChanged();
    // The queue was rebuilt from the browser: the views show it.
    void queueRebuilt();
    // New songs went into the queue at these rows (ascending, in the new
    // queue); the views insert them there.
    void queueRowsInserted(const QList<int>& rows);
    // Songs shown were completed in place (length, credits): repaint.
    void songsChanged();
    void highlightRequested();
    void scrollToCurrentRequested();
    // To the transport: open the queue's entry (playIndex).
    void openTrackRequested(int index, bool autoPlay, bool userPick, bool quiet);
    // To the transport: store the open song's settings, close it and clear its display.
    void closeTrackRequested();
    // To the transport: the restored song was loaded; leave it paused at its start.
    void restoredTrackLoaded();
    // Group folders were added: songs without a key wait for detection.
    void keyDetectionWanted(const QStringList& paths);
    // While new songs are read: done of total; (0, 0) when the scan ends.
    void scanProgress(int done, int total);
    // A line for the window's notice that blocks nothing (what a scan left out).
    void noticeRaised(const QString& text);

private:
    std::pair<int, int> sortKey() const;
    QString openPath() const;
    QTreeWidgetItem* addFolderItem(QTreeWidgetItem* parent, const FolderNode& node, const QIcon& icon);
    void onWalked(int changes, int pending);
    // Told when the user asked for the look (start, F5, a folder added) or
    // when it differs from the last told, so the watcher's rescans do not nag.
    void onWalkSkipped(const QList<ScanSkip>& skipped);
    void onSongsAdded(const QStringList& paths);
    // The queue is the list the folder shown gave at the last applyCurrentFilter
    // (same folder, same order), with the songs scans added since.
    bool queueIsBrowsedFolder() const;
    void onScanFinished();
    // Every folder the tree shows, and the nearest existing folder above each group folder
    // (a group folder renamed, or coming back, changes its parent).
    void watchShownFolders();
    void onWatchedFolderChanged(const QString& dir);

    LibraryScanner* scanner_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* watchSettle_ = nullptr;
    bool treeWantedAfterWalk_ = false;
    bool skipsWanted_ = true;     // the next walk's skips are told even when known
    QStringList skipsTold_;       // the paths of the skips told last
    QSet<QString> shownFolders_;  // the folder keys of the tree as last built
    QSet<QString> rootsPresent_;  // the group folders that were there then

    const BrowserUi& ui_;
    QWidget* window_ = nullptr;
    const AudioEngine& engine_;
    Library& library_;
    Playlist& playlist_;

    QStringList libraryRoots_;
    QString searchText_;
    QString folderBeforeSearch_;
    QStringList expandedBeforeSearch_;
    mutable SearchIndex index_; // rebuilt lazily by the first search after a change
    const TrackSort* sort_ = nullptr;
    bool restoringSession_ = false;
    bool keysWantedAfterScan_ = false;
    QStringList browsedQueue_;
    QString browsedQueueKey_;
    std::pair<int, int> browsedQueueSort_{-1, -1};
};
