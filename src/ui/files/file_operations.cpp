/*
 * Carries out the song and folder work of the browser and song views: importing, renaming,
 * copying, moving and deleting songs, creating, renaming and deleting folders, the two context
 * menus and the properties dialogs. Slow file work goes through runAside, which runs it on a
 * worker thread while a local event loop keeps painting and InputHold swallows input outside the
 * busy box. Results leave as signals such as libraryChanged, playRequested and releasedSongGone.
 * Until setParts supplies the folder tree, no refresh is emitted, imports find no target and
 * warnings use a message box. An open song is released before its file changes, then reopened or
 * closed by the outcome.
 */
#include "ui/files/file_operations.h"

#include "library/library.h"
#include "library/library_paths.h"
#include "player/playlist.h"
#include "ui/browser/browser_ui.h"
#include "ui/files/file_dialogs.h"
#include "ui/files/file_names.h"
#include "ui/browser/folder_keys.h"
#include "ui/browser/library_folders.h"
#include "ui/dialogs/properties_dialog.h"
#include "ui/tracks/songs_ui.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"
#include "ui/tracks/song_selection.h"
#include "ui/transport/open_song_release.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The title of every message box and busy box shown here.
const QString kAppTitle = QStringLiteral("Sorvane播放器");

// Holds the user's input (and closing) away from every window but the busy box
// while file work runs aside: nothing may open, rename or delete meanwhile.
class InputHold : public QObject {
public:
    // Installed on the application object, so it sees events for every object before they are
    // delivered. The destructor removes it, so the hold lasts exactly as long as the InputHold
    // lives.
    explicit InputHold(QWidget* allowed) : allowed_(allowed) { qApp->installEventFilter(this); }
    ~InputHold() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        // Close is held too, so no window, the main one included, can be closed while the work
        // runs.
        case QEvent::Close: {
            auto* w = qobject_cast<QWidget*>(watched);
            // Returning true swallows the event. Only events aimed at the allowed widget or a
            // widget inside it pass; an event on a non-widget object, or with a null allowed
            // widget, is swallowed.
            return !(w && allowed_ && (w == allowed_ || allowed_->isAncestorOf(w)));
        }
        default:
            // Paint, timer, resize and every other unlisted event pass, so the window still
            // redraws.
            return false;
        }
    }

private:
    QWidget* allowed_;
};

// Runs work on a worker thread and waits for it in a local event loop, so the
// window keeps painting. A busy box shows only when it takes long.
template <typename Work> auto runAside(QWidget* parent, const QString& label, Work work) -> decltype(work())
{
    using Result = decltype(work());
    // The worker's lambda captures result and work by reference, which holds because
    // thread->wait() below runs before this frame ends. An unset result yields a default Result,
    // such as false or an empty list.
    std::optional<Result> result;
    QEventLoop loop;
    QThread* thread = QThread::create([&] { result = work(); });
    // Queued, so quit runs in this thread's loop. If the worker finishes before loop.exec()
    // starts, the posted quit is handled as soon as the loop runs, and the wait does not hang.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // A range of 0 to 0 makes an indefinite busy bar, and with no cancel button the work cannot be
    // stopped from here.
    QProgressDialog busy(label, QString(), 0, 0, parent);
    busy.setWindowTitle(kAppTitle);
    busy.setCancelButton(nullptr);
    busy.setMinimumDuration(600);
    busy.setWindowModality(Qt::WindowModal);
    // setValue starts the box's timing, so it appears only when the work takes longer than 600 ms.
    busy.setValue(0);
    {
        // The hold covers only the wait in the loop and ends before the thread is joined and
        // deleted.
        InputHold hold(&busy);
        thread->start();
        loop.exec();
    }
    // finished may arrive just before the thread has fully returned; wait makes sure it is done
    // before it is deleted.
    thread->wait();
    delete thread;
    // Hides the box if it was shown.
    busy.reset();
    return result ? *result : Result{};
}

// Sets the wait cursor for a scope. restore() lets a caller drop it early, such as before a
// warning box, and on_ keeps the destructor from restoring a second time, since override cursors
// stack.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }
    bool on_ = true;
};

// A null item gives an empty path, which callers take as nothing under the pointer.
QString pathOfItem(const QTreeWidgetItem* row) { return row ? row->data(kColumnName, kTrackRolePath).toString() : QString(); }
QString pathOfItem(const QListWidgetItem* tile) { return tile ? tile->data(kTrackRolePath).toString() : QString(); }

// Folder rows keep their key in column 0 under Qt::UserRole; a null item gives an empty key.
QString folderKeyOf(const QTreeWidgetItem* item) { return item ? item->data(0, Qt::UserRole).toString() : QString(); }

// The rename dialog: a line edit with a clear button, its text selected; empty when cancelled.
std::optional<QString> askNewName(QWidget* parent, const QString& text)
{
    // When accepted, the text is returned as typed, untrimmed and possibly empty; callers check it
    // with sanitizeAudioName.
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("重命名"));
    dialog.setObjectName(QStringLiteral("renameDialog"));
    dialog.setMinimumWidth(340);
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(text, &dialog);
    edit->setObjectName(QStringLiteral("renameEdit"));
    edit->setClearButtonEnabled(true);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Enter in the line edit triggers the default OK button.
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Selected so that typing replaces the whole name at once.
    edit->selectAll();
    edit->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text();
}

// The accepted text is returned unchecked, untrimmed and possibly empty; callers pass it through
// sanitizeFolderName.
std::optional<QString> askFolderName(QWidget* parent, const QString& title, const QString& text)
{
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent, title, QStringLiteral("文件夹名称"), QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return name;
}

bool askDelete(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("删除"), text, QMessageBox::Yes | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("删除"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
    // A reflexive Enter or Space must not confirm a delete that cannot be undone.
    box.setDefaultButton(QMessageBox::Cancel);
    // True only for the 删除 button; Escape or closing the box counts as Cancel.
    return box.exec() == QMessageBox::Yes;
}

} // namespace

// The folder tree, selection and release stay null until setParts, and every use checks them.
FileOperations::FileOperations(const BrowserUi& browserUi, const SongsUi& songsUi, QWidget* window, Library& library,
                               Playlist& playlist, QObject* parent)
    : QObject(parent), browserUi_(browserUi), songsUi_(songsUi), window_(window), library_(library), playlist_(playlist)
{
}

// The parts are not owned here and any may be null; actions that need one return early or do less
// without it.
void FileOperations::setParts(const LibraryFolders* folders, const SongSelection* selection, OpenSongRelease* release)
{
    folders_ = folders;
    selection_ = selection;
    release_ = release;
}

QWidget* FileOperations::window() const { return window_; }

void FileOperations::info(const QString& text) { QMessageBox::information(window(), kAppTitle, text); }

// With a folder tree the text goes out as libraryErrorRaised for the window to show; without one a
// warning box opens here.
void FileOperations::warn(const QString& text)
{
    if (folders_)
        emit libraryErrorRaised(text);
    else
        QMessageBox::warning(window(), kAppTitle, text);
}

QString FileOperations::currentFolderKey() const { return folders_ ? folders_->currentFolder() : QString(); }

// closeOutside is passed on as libraryChanged's first argument, with an empty folder to select.
void FileOperations::refreshAfterChange(bool closeOutside)
{
    if (folders_)
        emit libraryChanged(closeOutside, QString());
}

// The browser asks the user for a group folder when there is none yet.
bool FileOperations::haveLibraryRoot()
{
    // hasLibraryRoot is asked again after the signal, so a receiver that sets a root during the
    // emit lets the action go on. Without a folder tree the answer is false.
    if (!folders_)
        return false;
    if (!folders_->hasLibraryRoot())
        emit libraryRootWanted();
    return folders_->hasLibraryRoot();
}

void FileOperations::closeReleasedSong()
{
    emit releasedSongGone();
}

// ---- import ----

bool FileOperations::refuseImportHere()
{
    // True when the import must stop. Favourites and search results explain why; otherwise only a
    // folder tree with no root, after asking for one, refuses.
    const QString key = currentFolderKey();
    if (isFavoritesFolder(key)) {
        info(QStringLiteral("收藏不能导入音频。"));
        return true;
    }
    if (isSearchResultsFolder(key)) {
        info(QStringLiteral("搜索结果中不能导入音频。"));
        return true;
    }
    return folders_ && !haveLibraryRoot();
}

void FileOperations::onAddFiles()
{
    // After the menu or button that asked has closed.
    QTimer::singleShot(0, this, &FileOperations::runAddFiles);
}

// Deferred in the same way as onAddFiles.
void FileOperations::onAddFolder() { QTimer::singleShot(0, this, &FileOperations::runAddFolder); }

// Play with nothing queued opens the add-files dialog, except in favourites or while a search is
// shown.
void FileOperations::onPlayWithEmptyQueue()
{
    const QString key = currentFolderKey();
    if (isFavoritesFolder(key)) {
        info(QStringLiteral("收藏中没有曲目。"));
        return;
    }
    // A search that found nothing is an answer, not a reason to add files.
    if (isSearchResultsFolder(key) || (folders_ && folders_->searchActive()) ||
        (browserUi_.searchEdit && !browserUi_.searchEdit->text().trimmed().isEmpty()))
        return;
    onAddFiles();
}

void FileOperations::runAddFiles()
{
    if (refuseImportHere())
        return;
    // QFileDialog takes several filters as one string separated by ";;".
    const QStringList files = pickAudioFiles(window(), audioFilter().join(QStringLiteral(";;")));
    if (!files.isEmpty())
        importPaths(files);
}

void FileOperations::runAddFolder()
{
    if (refuseImportHere())
        return;
    const QString dir = pickExistingDirectory(window(), QStringLiteral("导入文件夹"));
    if (!dir.isEmpty())
        importPaths({dir});
}

QStringList FileOperations::importPaths(const QStringList& paths)
{
    // paths is captured by value because the lambda runs on the worker thread.
    const QStringList files =
        runAside(window(), QStringLiteral("正在查找音频…"), [paths] { return collectAudioFiles(paths); });
    if (files.isEmpty())
        return {};
    // Asked again after the search, because the local event loop ran other events meanwhile and
    // the browsed folder may have changed.
    if (refuseImportHere())
        return {};
    // Taken before copying and refreshing, since the refresh may fill the queue.
    const bool queueWasEmpty = playlist_.isEmpty();
    QStringList failed;
    const QStringList imported = copyIntoHome(files, &failed);
    refreshAfterChange(true);
    emit keyDetectionWanted(library_.pathsNeedingKeyDetection(), false);
    // New songs are read on the scanner's worker: the first one (in the
    // views' order) plays once they are all in.
    playFirstPending_ = queueWasEmpty && !imported.isEmpty();
    playFirstWhenScanned();
    if (!failed.isEmpty()) {
        QStringList shown;
        for (const QString& f : failed)
            shown << QDir::toNativeSeparators(f);
        // For example, two failures give "以下 2 个文件无法导入：" followed by the two native paths, one per
        // line.
        warn(QStringLiteral("以下 %1 个文件无法导入：\n%2").arg(failed.size()).arg(shown.join(u'\n')));
    }
    return imported;
}

void FileOperations::playFirstWhenScanned()
{
    // While the tree scans, this returns with the flag still set, so the request waits for a call
    // after the scan.
    if (!playFirstPending_ || !folders_ || folders_->isScanning())
        return;
    playFirstPending_ = false;
    // Plays only when the refresh has put songs in the queue, starting from the queue's first
    // song.
    if (!playlist_.isEmpty())
        emit playRequested(0, true, true, false);
}

// Copies into the currently browsed folder: "a.mp3" lands as "a.mp3", or as "a (1).mp3" when that
// name is taken. With no tree or no path for the folder nothing is imported and failed is left
// untouched.
QStringList FileOperations::copyIntoHome(const QStringList& files, QStringList* failed)
{
    const QString target = folders_ ? folders_->folderAbsPath(currentFolderKey()) : QString();
    if (target.isEmpty())
        return {};
    // target and files are captured by value because the work runs on the worker thread.
    const auto [out, notCopied] = runAside(window(), QStringLiteral("正在导入音频…"), [target, files] {
        std::pair<QStringList, QStringList> result;
        auto& [copied, left] = result;
        // If the folder cannot be made, every file counts as failed.
        if (!QDir().mkpath(target)) {
            left = files;
            return result;
        }
        for (const QString& f : files) {
            const QFileInfo info(f);
            // A file already directly in the target folder counts as imported without a copy.
            if (cleanAbsolutePath(info.absolutePath()) == target) {
                copied << cleanAbsolutePath(f);
                continue;
            }
            // QFile::copy writes a temporary file and renames it: never a half file under the name.
            const QString dest = uniqueDestName(target, info.fileName());
            if (QFile::copy(f, dest))
                copied << dest;
            else
                left << f;
        }
        return result;
    });
    if (failed)
        *failed = notCopied;
    return out;
}

// ---- song menu ----

namespace {

// The song under the pointer, made current unless it is among those selected.
template <class View>
QString songUnder(View* view, const QPoint& pos)
{
    // With no item under the pointer the path is empty, and the short-circuit keeps item from
    // being dereferenced. Leaving a selected song's selection in place lets the menu's key entry
    // act on the whole selection.
    auto* item = view->itemAt(pos);
    const QString path = pathOfItem(item);
    if (!path.isEmpty() && !item->isSelected())
        view->setCurrentItem(item);
    return path;
}

} // namespace

void FileOperations::onPlaylistContextMenu(const QPoint& pos)
{
    const QString path = songUnder(songsUi_.playlistView, pos);
    if (!path.isEmpty())
        showTrackContextMenu(path, songsUi_.playlistView->viewport()->mapToGlobal(pos));
}

void FileOperations::onTileContextMenu(const QPoint& pos)
{
    const QString path = songUnder(songsUi_.tileView, pos);
    if (!path.isEmpty())
        showTrackContextMenu(path, songsUi_.tileView->viewport()->mapToGlobal(pos));
}

QMenu* FileOperations::buildTrackContextMenu(const QString& path, QWidget* parent)
{
    // The caller owns the menu. Each entry's lambda captures path by value.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trackContextMenu"));
    const LibraryTrack* track = library_.trackByPath(path);
    const bool favorite = track && track->favorite;
    menu->addAction(favorite ? QStringLiteral("取消收藏") : QStringLiteral("收藏"), this, [this, path] {
        emit favoriteToggleRequested(path);
    });
    // 清除已播放 appears only in tile mode and only for a song marked played.
    if (selection_ && selection_->tilesMode() && track && track->played)
        menu->addAction(QStringLiteral("清除已播放"), this, [this, path] { emit playedMarkClearRequested(path); });
    menu->addAction(QStringLiteral("重命名"), this, [this, path] { renameTrackPath(path); });
    menu->addAction(QStringLiteral("移动…"), this, [this, path] { moveTrackPath(path); });
    menu->addAction(QStringLiteral("复制…"), this, [this, path] { copyTrackPath(path); });
    menu->addAction(QStringLiteral("删除"), this, [this, path] { deleteTrackPath(path); });
    QAction* exportAction = menu->addAction(QStringLiteral("导出 MP3…"), this, [this, path] {
        // Posted to the event loop, so the export starts after the menu's exec has returned.
        QMetaObject::invokeMethod(this, [this, path] { emit exportRequested(path); }, Qt::QueuedConnection);
    });
    // Disabled while exportRunning_ reports a running export; with no callback set the entry stays
    // enabled.
    exportAction->setEnabled(!(exportRunning_ && exportRunning_()));
    menu->addAction(QStringLiteral("设置原调"), this, [this, path] { emit originalKeyRequested(path); });
    // The entry acts on the whole selection when the song clicked is part of it.
    QStringList keyed = selection_ ? selection_->selectedTrackPaths() : QStringList();
    // A song outside the selection gets the entry for itself alone.
    if (!keyed.contains(path))
        keyed = {path};
    // 采用识别结果 appears when at least one of those songs has an estimated key. A path without a
    // record reaches trackKeyIsEstimate as null.
    if (std::any_of(keyed.cbegin(), keyed.cend(), [this](const QString& p) { return trackKeyIsEstimate(library_.trackByPath(p)); }))
        menu->addAction(QStringLiteral("采用识别结果"), this, [this, keyed] { emit adoptDetectedKeysRequested(keyed); });
    menu->addAction(QStringLiteral("属性"), this, [this, path] { showTrackProperties(path); });
    // extendTrackMenu_, when set, may add entries after 属性.
    if (extendTrackMenu_)
        extendTrackMenu_(menu, path);
    return menu;
}

void FileOperations::showTrackContextMenu(const QString& path, const QPoint& globalPos)
{
    if (path.isEmpty())
        return;
    // The menu hides before the chosen entry runs; its dialogs are modal.
    QMenu* menu = buildTrackContextMenu(path, window());
    // exec blocks until an entry is chosen or the menu is dismissed; the menu is then deleted once
    // control is back in the event loop.
    menu->exec(globalPos);
    menu->deleteLater();
}

// ---- rename, copy, move, delete ----

void FileOperations::renameTrackPath(const QString& path)
{
    // Each warning reopens the dialog with the last typed text. Only a cancel, an unchanged name
    // or a successful rename ends the loop.
    const QFileInfo oldInfo(path);
    if (!oldInfo.isFile()) {
        warn(QStringLiteral("无法重命名该文件"));
        return;
    }
    const QString oldName = oldInfo.fileName();
    const qsizetype dot = oldName.lastIndexOf(u'.');
    // Names typed without an extension keep the old one. From "Song.flac", typing "New" gives
    // "New.flac", while "New.mp3" is used as typed; an old name with no dot gives ".mp3".
    const QString oldExtension = dot >= 0 ? oldName.mid(dot) : QStringLiteral(".mp3");
    QString text = audioStem(trackDisplayName(path));
    for (;;) {
        const std::optional<QString> typed = askNewName(window(), text);
        if (!typed)
            return;
        text = *typed;
        const QString clean = sanitizeAudioName(text);
        if (clean.isEmpty()) {
            warn(QStringLiteral("文件名不能为空"));
            continue;
        }
        const QString newName = isSupportedAudioPath(clean) ? clean : clean + oldExtension;
        if (newName == oldName)
            return;
        const QString newPath = QDir::cleanPath(oldInfo.absolutePath() + u'/' + newName);
        const bool taken = QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink();
        // A name held by a different file, or by a dangling link, sends the user back to the
        // dialog.
        if (taken && !isSameFile(newPath, path)) {
            warn(QStringLiteral("已有同名文件"));
            continue;
        }
        bool wasPlaying = false;
        // The player lets go of the file before the rename and takes it back under whichever path
        // holds it afterwards.
        const bool released = release_ && release_->releasePlayingFile(path, &wasPlaying);
        if (!taken && QFile::rename(path, newPath)) {
            // A stale record under the new name (its file gone) must not keep this one from moving along.
            if (library_.trackByPath(newPath))
                library_.removeTrackByPath(newPath);
            library_.repath(path, newPath);
            refreshAfterChange(false);
            if (released)
                release_->reopenReleasedFile(newPath, wasPlaying);
            return;
        }
        if (released)
            release_->reopenReleasedFile(path, wasPlaying);
        warn(QStringLiteral("无法重命名该文件"));
    }
}

QString FileOperations::pickTrackExportDest(const QString& title, const QString& srcPath)
{
    // The dialog opens on the song's own folder and name, with the filter and default suffix taken
    // from its extension: "a.FLAC" gives "FLAC (*.flac)" and "flac".
    return pickSaveFile(window(), title, cleanAbsolutePath(srcPath), saveFilterForAudio(srcPath),
                        QFileInfo(srcPath).suffix().toLower());
}

void FileOperations::copyTrackPath(const QString& path)
{
    const QString dest = pickTrackExportDest(QStringLiteral("复制"), path);
    if (dest.isEmpty())
        return;
    // Picking the source itself as the destination is refused here.
    if (isSameFile(path, dest)) {
        warn(QStringLiteral("目标与原位置相同"));
        return;
    }
    bool ok = false;
    {
        // The cursor scope ends before any warning, so the box shows with the normal cursor.
        WaitCursor cursor;
        ok = runAside(window(), QStringLiteral("正在复制…"), [path, dest] { return copyFileOverwrite(path, dest); });
    }
    if (!ok) {
        warn(QStringLiteral("复制失败"));
        return;
    }
    // Only a copy inside the library home is taken into the library.
    onSongFileWritten(dest);
}

void FileOperations::onSongFileWritten(const QString& path)
{
    const QString abs = cleanAbsolutePath(path);
    // Writes outside the library home change nothing here. Inside it, whatever record and open
    // song held the path are dropped before the refresh, since the file is new.
    if (!folders_ || !folders_->pathIsUnderHome(abs))
        return;
    forgetReplacedSong(abs);
    refreshAfterChange(true);
}

void FileOperations::forgetReplacedSong(const QString& absPath)
{
    // The open song's settings would otherwise be saved into the new record.
    bool wasPlaying = false;
    // The song open at that path is closed, not reopened, because its file now has other content.
    if (release_ && release_->releasePlayingFile(absPath, &wasPlaying))
        closeReleasedSong();
    if (library_.trackByPath(absPath))
        library_.removeTrackByPath(absPath);
}

void FileOperations::moveTrackPath(const QString& path)
{
    const QString dest = pickTrackExportDest(QStringLiteral("移动"), path);
    if (dest.isEmpty())
        return;
    if (isSameFile(path, dest)) {
        warn(QStringLiteral("目标与原位置相同"));
        return;
    }
    // The cursor covers the whole move; restore is called before each warning and before the final
    // close.
    WaitCursor cursor;
    bool wasPlaying = false;
    // Released before moving so the player does not hold the source; a failure gives it back at
    // the old path.
    const bool released = release_ && release_->releasePlayingFile(path, &wasPlaying);
    bool sourceLeft = false;
    const bool ok = runAside(window(), QStringLiteral("正在移动…"),
                             [path, dest, &sourceLeft] { return moveFileOverwrite(path, dest, &sourceLeft); });
    // Three outcomes follow: nothing moved, copied with the source left in place, or moved.
    if (!ok || sourceLeft) {
        cursor.restore();
        if (released)
            release_->reopenReleasedFile(path, wasPlaying);
        if (!ok) {
            warn(QStringLiteral("移动失败"));
            return;
        }
        // Both files are there now: the source keeps its record, the copy is a new song.
        onSongFileWritten(dest);
        warn(QStringLiteral("已复制到新位置，但无法删除原文件。"));
        return;
    }
    const QString absDest = cleanAbsolutePath(dest);
    // A move inside the home keeps the song's record under the new path, after dropping any record
    // the destination replaced.
    if (folders_ && folders_->pathIsUnderHome(absDest)) {
        forgetReplacedSong(absDest);
        library_.repath(path, absDest);
        refreshAfterChange(!released);
    } else {
        // Moved out of the home, the song leaves the library.
        library_.removeTrackByPath(path);
        refreshAfterChange(false);
    }
    cursor.restore();
    if (released)
        closeReleasedSong();
}

void FileOperations::deleteTrackPath(const QString& path) { deleteSongs({path}, false); }

void FileOperations::deleteSelectedSongs(const QStringList& paths) { deleteSongs(paths, true); }

// The song of a menu and the songs selected take the same way: the open song is
// released first, closed when its file is gone and opened again when it stays.
void FileOperations::deleteSongs(const QStringList& paths, bool selection)
{
    // An empty list does nothing, without asking.
    if (paths.isEmpty())
        return;
    const QString question =
        selection ? QStringLiteral("从分组文件夹删除选中的 %1 首曲目？文件将永久删除，不可恢复。").arg(paths.size())
                  : QStringLiteral("删除「%1」？文件会从分组文件夹中删掉，无法恢复。").arg(trackDisplayName(paths.first()));
    if (!askDelete(window(), question))
        return;
    QString released;
    bool wasPlaying = false;
    // Only the first path the release accepts is recorded; the search stops there.
    for (const QString& path : paths) {
        if (release_ && release_->releasePlayingFile(path, &wasPlaying)) {
            released = path;
            break;
        }
    }
    QStringList failed;
    // Each path is judged by what is on disk after the removal attempt, not by the result of the
    // remove call.
    for (const QString& path : paths) {
        // A link is removed itself, never what it points to; a folder under a song's name is not removed.
        const QFileInfo info(path);
        if (info.isFile() || info.isSymLink())
            QFile::remove(path);
        // The record goes only with the file: a file still on disk keeps its settings.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            failed << path;
        else
            library_.removeTrackByPath(path);
    }
    // The Delete key's refresh also closes a song the browsed folder no longer holds.
    refreshAfterChange(selection);
    if (!released.isEmpty()) {
        // A released song whose file stayed is reopened as it was; otherwise it is closed.
        if (failed.contains(released))
            release_->reopenReleasedFile(released, wasPlaying);
        else
            closeReleasedSong();
    }
    if (failed.isEmpty())
        return;
    // A single song from the menu gets a short warning; a selection lists every failed path.
    if (!selection) {
        warn(QStringLiteral("无法删除该文件"));
        return;
    }
    QStringList shown;
    for (const QString& f : failed)
        shown << QDir::toNativeSeparators(f);
    warn(QStringLiteral("以下 %1 个文件无法删除：\n%2").arg(failed.size()).arg(shown.join(u'\n')));
}

void FileOperations::showTrackProperties(const QString& path)
{
    PropertiesDialog dialog(PropertiesDialog::trackRows(library_, path), window());
    // The single shot fires once exec's loop runs, so receivers get the dialog while it is open;
    // the pointer is valid only until exec returns.
    QTimer::singleShot(0, this, [this, d = &dialog] { emit propertiesShown(d); });
    dialog.exec();
}

void FileOperations::showFolderProperties(const QString& key)
{
    // Without a folder tree the key is read directly as a directory path.
    const QString path = folders_ ? folders_->folderAbsPath(key) : normalizeAbsDir(key);
    PropertiesDialog dialog(PropertiesDialog::folderRows(path), window());
    QTimer::singleShot(0, this, [this, d = &dialog] { emit propertiesShown(d); });
    dialog.exec();
}

// ---- folder menu ----

QMenu* FileOperations::buildFolderContextMenu(const QString& key, QWidget* parent)
{
    // The menu takes one of three shapes. Blank space (empty key) offers a new root and refresh. A
    // root whose folder is missing offers only relocate and remove. Any other folder gets import,
    // new folder, properties and refresh, and roots offer removal in place of rename and delete.
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("folderContextMenu"));
    auto addRefresh = [this, menu] {
        // The window owns F5: a second binding here would make the key ambiguous while the menu lives.
        menu->addAction(QStringLiteral("刷新"), this, &FileOperations::refreshFoldersRequested);
    };
    if (key.isEmpty()) {
        menu->addAction(QStringLiteral("添加分组文件夹…"), this, [this] {
            emit addLibraryRootRequested();
        });
        addRefresh();
        return menu;
    }
    if (folders_ && folders_->isLibraryRoot(key) && !QFileInfo(normalizeAbsDir(key)).isDir()) {
        menu->addAction(QStringLiteral("重新定位…"), this, [this, key] { emit relocateLibraryRootRequested(key); });
        menu->addAction(QStringLiteral("移除"), this, &FileOperations::removeLibraryRootRequested);
        return menu;
    }
    menu->addAction(QStringLiteral("导入音频"), this, &FileOperations::onAddFiles);
    menu->addAction(QStringLiteral("导入文件夹"), this, &FileOperations::onAddFolder);
    menu->addAction(QStringLiteral("新建文件夹"), this, &FileOperations::onNewFolder);
    if (folders_ && folders_->isLibraryRoot(key)) {
        menu->addAction(QStringLiteral("移除分组文件夹"), this, &FileOperations::removeLibraryRootRequested);
    } else {
        menu->addAction(QStringLiteral("重命名"), this, &FileOperations::onRenameFolder);
        menu->addAction(QStringLiteral("删除"), this, &FileOperations::onDeleteFolder);
    }
    menu->addAction(QStringLiteral("属性"), this, [this, key] { showFolderProperties(key); });
    addRefresh();
    return menu;
}

void FileOperations::onFolderContextMenu(const QPoint& pos)
{
    QTreeWidget* tree = browserUi_.folderView;
    QTreeWidgetItem* item = tree->itemAt(pos);
    const QString key = folderKeyOf(item);
    // Favourites, search results and rows without a key get no menu; a click on blank space gives
    // the empty-key menu.
    if (item && (key.isEmpty() || isFavoritesFolder(key) || isSearchResultsFolder(key)))
        return;
    // Made current because onNewFolder, onRenameFolder and onDeleteFolder act on the current
    // folder.
    if (item && tree->currentItem() != item)
        tree->setCurrentItem(item);
    QMenu* menu = buildFolderContextMenu(item ? key : QString(), window());
    menu->exec(tree->viewport()->mapToGlobal(pos));
    menu->deleteLater();
}

void FileOperations::rescanAndSelect(const QString& folder)
{
    // Emits libraryChanged with closeOutside true and the folder to select after the rescan.
    if (folders_)
        emit libraryChanged(true, folder);
}

void FileOperations::onNewFolder()
{
    const QString key = currentFolderKey();
    if (isSearchResultsFolder(key)) {
        info(QStringLiteral("搜索结果中不能新建文件夹。"));
        return;
    }
    if (isFavoritesFolder(key)) {
        info(QStringLiteral("收藏不能新建子文件夹。"));
        return;
    }
    if (!haveLibraryRoot())
        return;
    const std::optional<QString> typed = askFolderName(window(), QStringLiteral("新建文件夹"), QString());
    if (!typed)
        return;
    const QString name = sanitizeFolderName(*typed);
    if (name.isEmpty()) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("文件夹名称无效。"));
        return;
    }
    // folders_ is set here, since haveLibraryRoot returns false without it.
    const QString parent = folders_->folderAbsPath(folders_->currentFolder());
    if (parent.isEmpty() || !QFileInfo(parent).isDir()) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("当前文件夹不存在。"));
        return;
    }
    // For example, the current folder "/m/Rock" and the name "Live" give "/m/Rock/Live"; mkdir
    // makes only that one level.
    const QString target = QDir::cleanPath(parent + u'/' + name);
    // A dangling link under the name counts as taken.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("该文件夹已存在。"));
        return;
    }
    if (!QDir().mkdir(target)) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("无法创建文件夹。"));
        return;
    }
    // folderCreated carries the new folder's absolute path.
    emit folderCreated(target);
}

void FileOperations::onRenameFolder()
{
    if (!folders_)
        return;
    const QString key = folders_->currentFolder();
    const QString dir = normalizeAbsDir(key);
    // Library roots and folders outside the home are ignored without a message.
    if (dir.isEmpty() || folders_->isLibraryRoot(dir) || !folders_->pathIsUnderHome(dir))
        return;
    const QString oldName = QFileInfo(dir).fileName();
    const std::optional<QString> typed = askFolderName(window(), QStringLiteral("重命名文件夹"), oldName);
    if (!typed)
        return;
    const QString name = sanitizeFolderName(*typed);
    if (name.isEmpty()) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("文件夹名称无效。"));
        return;
    }
    if (name == oldName)
        return;
    const QString parent = QFileInfo(dir).absolutePath();
    const QString target = QDir::cleanPath(parent + u'/' + name);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("该名称已被使用。"));
        return;
    }
    if (!QDir().rename(dir, target)) {
        QMessageBox::warning(window(), kAppTitle, QStringLiteral("无法重命名文件夹。"));
        return;
    }
    // The songs keep their records (settings, marks, favourites) under the new folder.
    const QString prefix = dir + u'/';
    // Records under the old folder move along: with dir "/m/A" and target "/m/B", "/m/A/x/s.mp3"
    // becomes "/m/B/x/s.mp3". The trailing slash in the prefix keeps "/m/AB/…" out.
    for (const QString& p : library_.pathsUnderDir(dir)) {
        if (p.startsWith(prefix))
            library_.repath(p, target + u'/' + p.mid(prefix.size()));
    }
    // Rescans and selects the renamed folder.
    rescanAndSelect(target);
}

void FileOperations::onDeleteFolder()
{
    if (!folders_)
        return;
    const QString dir = normalizeAbsDir(folders_->currentFolder());
    if (dir.isEmpty() || folders_->isLibraryRoot(dir) || !folders_->pathIsUnderHome(dir))
        return;
    QMessageBox box(QMessageBox::Question, QStringLiteral("删除"),
                    QStringLiteral("删除文件夹「%1」及其里面的全部内容？无法恢复。").arg(QFileInfo(dir).fileName()),
                    QMessageBox::Yes | QMessageBox::No, window());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("删除"));
    box.button(QMessageBox::No)->setText(QStringLiteral("取消"));
    // No is the default, so a reflexive Enter keeps the folder.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes)
        return;
    const QFileInfo info(dir);
    // A folder already gone from disk skips the removal and only triggers the rescan.
    if (info.isSymLink() || info.isDir()) {
        // A linked folder goes as a link: what it points to may lie anywhere and is
        // never emptied. Below it, removeRecursively removes links without entering them.
        const bool ok = runAside(window(), QStringLiteral("正在删除…"), [dir, link = info.isSymLink()] {
            return link ? QFile::remove(dir) : QDir(dir).removeRecursively();
        });
        if (!ok) {
            QMessageBox::warning(window(), kAppTitle, QStringLiteral("无法删除文件夹。"));
            return;
        }
    }
    // The parent folder is selected after the rescan.
    rescanAndSelect(QFileInfo(dir).absolutePath());
}

void FileOperations::onCopyPath()
{
    if (!selection_)
        return;
    const QStringList paths = selection_->selectedTrackPaths();
    if (paths.isEmpty())
        return;
    // Several songs are joined one path per line.
    QApplication::clipboard()->setText(paths.join(u'\n'));
}
