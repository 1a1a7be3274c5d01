#pragma once

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class Library;
class LibraryFolders;
class OpenSongRelease;
class Playlist;
class QMenu;
class QWidget;
class SongSelection;
struct BrowserUi;
struct SongsUi;

// Adding (file picker, folder picker, drops), renaming, copying, moving and
// deleting songs; new, renamed and deleted folders; the context menus of the
// song views and the folder tree; the properties dialogs; copying paths.
// GUI thread; the file copying, walking and removing behind it runs on a
// worker thread while the window waits with its input held (a busy box shows
// when it takes long), so big files never freeze the window.
//
// It owns only its dialogs and the file work behind them, and is asked through
// its slots (menus, imports, deletes, a file written). It asks the browser and the
// views questions through const interfaces, the transport to free the open song's
// file, and for every other change of theirs by signal.
class FileOperations : public QObject {
    Q_OBJECT
public:
    FileOperations(const BrowserUi& browserUi, const SongsUi& songsUi, QWidget* window, Library& library,
                   Playlist& playlist, QObject* parent = nullptr);

    // The parts the operations ask; any may be null (tests build a few).
    void setParts(const LibraryFolders* folders, const SongSelection* selection, OpenSongRelease* release);
    // Whether an MP3 export runs now ("导出 MP3…" is disabled meanwhile).
    void setExportRunningSource(std::function<bool()> source) { exportRunning_ = std::move(source); }
    // Adds what other parts offer for a song (its sections) to the song's menu.
    void setTrackMenuExtension(std::function<void(QMenu*, const QString&)> extend) { extendTrackMenu_ = std::move(extend); }

    // The menus as shown (the caller runs them); entries act when triggered.
    QMenu* buildTrackContextMenu(const QString& path, QWidget* parent);
    QMenu* buildFolderContextMenu(const QString& key, QWidget* parent);

    QStringList importPaths(const QStringList& paths);
    // The paths in the folder shown; failed gets the files that could not be copied.
    QStringList copyIntoHome(const QStringList& files, QStringList* failed = nullptr);
    QString pickTrackExportDest(const QString& title, const QString& srcPath);

    void renameTrackPath(const QString& path);
    void copyTrackPath(const QString& path);
    void moveTrackPath(const QString& path);
    void deleteTrackPath(const QString& path);
    void showTrackProperties(const QString& path);
    void showFolderProperties(const QString& key);
    void showTrackContextMenu(const QString& path, const QPoint& globalPos);

public slots:
    void onAddFiles();
    void onAddFolder();
    // Play with nothing queued: a hint on the favourites, nothing on a search,
    // else the file picker.
    void onPlayWithEmptyQueue();
    void onPlaylistContextMenu(const QPoint& pos);
    void onTileContextMenu(const QPoint& pos);
    void onFolderContextMenu(const QPoint& pos);
    void onNewFolder();
    void onRenameFolder();
    void onDeleteFolder();
    void onCopyPath();
    // The songs selected in the views (the Delete key): one question for all of them.
    void deleteSelectedSongs(const QStringList& paths);
    // A file was written at path (a copy or an export, possibly over a song):
    // inside a group folder it is a new song, with defaults and its own credits.
    void onSongFileWritten(const QString& path);
    // An import waits for the scan before it plays its first song.
    void playFirstWhenScanned();
    // A song the user started while the import was read keeps playing.
    void cancelPlayFirst() { playFirstPending_ = false; }

signals:
    // "导出 MP3…" of a song's menu; delivered once the menu has closed.
    void exportRequested(const QString& path);
    // "设置原调" of a song's menu.
    void originalKeyRequested(const QString& path);
    // "采用识别结果": the songs whose detected keys are to become their keys.
    void adoptDetectedKeysRequested(const QStringList& paths);
    // A properties dialog is open (tests read and close it from here).
    void propertiesShown(QWidget* dialog);

    // What the browser is asked: show the changed library (picking select when given),
    // ask the user for a group folder, add or remove one, show a failure, show a new folder.
    void libraryChanged(bool closeOutside, const QString& select);
    void libraryRootWanted();
    void addLibraryRootRequested();
    void removeLibraryRootRequested();
    // The folder menu of a group folder that is gone: point it at its new place.
    void relocateLibraryRootRequested(const QString& root);
    // The folder menu's 刷新: list the group folders again.
    void refreshFoldersRequested();
    void libraryErrorRaised(const QString& text);
    void folderCreated(const QString& dir);
    // What the transport is asked: the released song's file is gone; play a queue row;
    // set or clear a favourite.
    void releasedSongGone();
    void playRequested(int index, bool autoPlay, bool userPick, bool quiet);
    void favoriteToggleRequested(const QString& path);
    // What the views are asked: clear a song's played mark.
    void playedMarkClearRequested(const QString& path);
    // New songs whose keys are to be detected.
    void keyDetectionWanted(const QStringList& paths, bool force);

private:
    QWidget* window() const;
    bool refuseImportHere();
    void runAddFiles();
    void runAddFolder();
    void info(const QString& text);
    void warn(const QString& text);
    void closeReleasedSong();
    void deleteSongs(const QStringList& paths, bool selection);
    void forgetReplacedSong(const QString& absPath);
    bool haveLibraryRoot();
    void refreshAfterChange(bool closeOutside);
    void rescanAndSelect(const QString& folder);
    QString currentFolderKey() const;

    const BrowserUi& browserUi_;
    const SongsUi& songsUi_;
    QWidget* window_ = nullptr;
    Library& library_;
    Playlist& playlist_;
    const LibraryFolders* folders_ = nullptr;
    const SongSelection* selection_ = nullptr;
    OpenSongRelease* release_ = nullptr;
    std::function<bool()> exportRunning_;
    std::function<void(QMenu*, const QString&)> extendTrackMenu_;
    bool playFirstPending_ = false;
};
