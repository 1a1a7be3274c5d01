/*
 * Drives the folder tree and keeps the play queue in step with what the browser shows. The group
 * folders are loaded from and saved to settings. scanHome hands them to a LibraryScanner, whose
 * signals update the search index, the tree and the queue. A file system watcher with a settle
 * timer starts rescans when the shown folders or the roots change. applyCurrentFilter rebuilds the
 * queue from visiblePaths, which holds the current folder's songs, the favourites or the search
 * matches, sorted by the track views' sort key, and the views learn of changes through signals
 * such as queueRebuilt and highlightRequested.
 */
#include "ui/browser/library_browser.h"

#include "ui/browser/scan_skip_text.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "library/library_scanner.h"
#include "library/native_names.h"
#include "player/playlist.h"
#include "ui/browser/browser_ui.h"
#include "ui/looks/app_icons.h"
#include "ui/browser/folder_keys.h"
#include "ui/browser/folder_tree_walk.h"
#include "ui/browser/scan_skip_text.h"
#include "ui/files/file_dialogs.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_sort.h"
#include "ui/tracks/track_sorter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

// The single-path key is read only when the list key is empty, and it is written as the first
// root, so the two keys stay in step.
const QString kHomePathsKey = QStringLiteral("library/homePaths");
const QString kHomePathKey = QStringLiteral("library/homePath");
const QString kLastFolderKey = QStringLiteral("library/lastFolder");
const QString kLastTrackKey = QStringLiteral("library/lastTrackPath");
const QString kAppTitle = QStringLiteral("Sorvane播放器");

QString keyOf(const QTreeWidgetItem* item)
{
    // Each tree item keeps its folder key, an absolute path or a pseudo-folder key, in column 0
    // under Qt::UserRole; a null item gives an empty key.
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

QString rootDisplayName(const QString& root)
{
    const QString name = QFileInfo(root).fileName();
    // A root such as "/" has no file name, so the full native path is shown instead.
    return name.isEmpty() ? QDir::toNativeSeparators(root) : name;
}

} // namespace

LibraryBrowser::LibraryBrowser(const BrowserUi& ui, QWidget* window, const AudioEngine& engine, Library& library,
                               Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), window_(window), engine_(engine), library_(library), playlist_(playlist)
{
    scanner_ = new LibraryScanner(library, this);
    connect(scanner_, &LibraryScanner::songsAdded, this, &LibraryBrowser::onSongsAdded);
    // Progress is passed on only while work remains; the closing scanProgress(0, 0) comes from
    // onScanFinished.
    connect(scanner_, &LibraryScanner::progress, this, [this](int done, int total) {
        if (total > done)
            emit scanProgress(done, total);
    });
    connect(scanner_, &LibraryScanner::skipped, this, &LibraryBrowser::onWalkSkipped);
    connect(scanner_, &LibraryScanner::walked, this, &LibraryBrowser::onWalked);
    connect(scanner_, &LibraryScanner::finished, this, &LibraryBrowser::onScanFinished);

    watcher_ = new QFileSystemWatcher(this);
    watchSettle_ = new QTimer(this);
    watchSettle_->setSingleShot(true);
    watchSettle_->setInterval(kWatchSettleMs);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &LibraryBrowser::onWatchedFolderChanged);
    connect(watchSettle_, &QTimer::timeout, this, [this] {
        const bool wanted = skipsWanted_;
        refreshFolders();
        skipsWanted_ = wanted; // the watcher's own look repeats nothing already told
    });
}

void LibraryBrowser::refreshFolders()
{
    // Stops a pending watcher rescan, since this call rescans now.
    watchSettle_->stop();
    // New folders without songs change nothing in the library: the tree is rebuilt all the same.
    treeWantedAfterWalk_ = true;
    skipsWanted_ = true;
    scanHome();
}

void LibraryBrowser::onWalkSkipped(const QList<ScanSkip>& skipped)
{
    QStringList paths;
    for (const ScanSkip& s : skipped)
        paths << s.path;
    // skipsWanted_ is consumed by every skip report. The first report after an asked-for rescan is
    // announced even if it repeats the last list, and later ones only when the skipped paths
    // differ, e.g. with [x] already told, a watcher rescan finding [x] stays silent and one
    // finding [x,y] is announced.
    const bool wanted = std::exchange(skipsWanted_, false);
    if (skipped.isEmpty() || (!wanted && paths == skipsTold_)) {
        skipsTold_ = paths;
        return;
    }
    skipsTold_ = paths;
    emit noticeRaised(scanSkipText(skipped));
}

void LibraryBrowser::onWatchedFolderChanged(const QString& dir)
{
    // Above a group folder only its coming and going counts: a busy home folder
    // must not rescan the library at every file some program writes there.
    if (!shownFolders_.contains(dir)) {
        // rootsPresent_ holds the roots that existed at the last tree build, so a root whose
        // existence differs now has appeared or vanished.
        const bool rootCameOrWent = std::any_of(libraryRoots_.cbegin(), libraryRoots_.cend(), [this](const QString& r) {
            return QFileInfo(r).isDir() != rootsPresent_.contains(r);
        });
        if (!rootCameOrWent)
            return;
    }
    // Restarting the single-shot timer folds a burst of changes into one rescan, kWatchSettleMs
    // after the last change.
    watchSettle_->start();
}

void LibraryBrowser::watchShownFolders()
{
    QStringList wanted;
    shownFolders_.clear();
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        const QString key = keyOf(item);
        // Only absolute-path keys are collected; a missing root passes here but is dropped below
        // by the isDir check.
        if (!isFavoritesFolder(key) && !isSearchResultsFolder(key) && QDir::isAbsolutePath(key)) {
            wanted << key;
            shownFolders_.insert(key);
        }
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < ui_.folderView->topLevelItemCount(); ++i)
        visit(ui_.folderView->topLevelItem(i));
    for (const QString& root : libraryRoots_) {
        // The nearest existing ancestor of each root is watched, so a root that does not exist yet
        // is seen when it appears, e.g. /media/usb/music with /media/usb absent watches /media.
        // The loop stops at the file system root, whose parent is itself.
        QString above = QFileInfo(root).absolutePath();
        while (!QFileInfo(above).isDir() && QFileInfo(above).absolutePath() != above)
            above = QFileInfo(above).absolutePath();
        wanted << above;
    }
    QSet<QString> existing;
    for (const QString& dir : std::as_const(wanted)) {
        if (QFileInfo(dir).isDir())
            existing.insert(dir);
    }
    // Only the difference is applied: stale directories are removed and new ones added, and
    // directories still wanted keep their watch.
    QStringList stale;
    QSet<QString> watched;
    for (const QString& dir : watcher_->directories()) {
        if (existing.contains(dir))
            watched.insert(dir);
        else
            stale << dir;
    }
    if (!stale.isEmpty())
        watcher_->removePaths(stale);
    QStringList fresh;
    for (const QString& dir : std::as_const(existing)) {
        if (!watched.contains(dir))
            fresh << dir;
    }
    if (!fresh.isEmpty())
        watcher_->addPaths(fresh); // a folder the system will not watch is left to F5
}

// True when no search is active and the queue still equals the list applyCurrentFilter last built
// for the folder shown, under the same sort key; otherwise the queue differs from that list.
bool LibraryBrowser::queueIsBrowsedFolder() const
{
    // Compares shared data first: the same list handed to the queue is equal at once.
    return !searchActive() && !browsedQueueKey_.isEmpty() && browsedQueueKey_ == currentFolder() &&
           browsedQueueSort_ == sortKey() && playlist_.paths() == browsedQueue_;
}

void LibraryBrowser::onSongsAdded(const QStringList& paths)
{
    index_.markDirty();
    // Songs completed in place repaint from their records; new songs of the
    // folder shown go into the queue and the views at their sort position,
    // the rest of the rows (and the selection and scroll position) untouched.
    if (!queueIsBrowsedFolder()) {
        // A queue that does not follow the folder shown is rebuilt in full from the browser.
        applyCurrentFilter(false);
        return;
    }
    const QString key = currentFolder();
    QStringList fresh;
    if (!isFavoritesFolder(key)) {
        const QString dir = folderAbsPath(key);
        QSet<QString> queued;
        for (const QString& p : paths) {
            // A path joins the queue only if the library has it, it is a supported audio file and
            // it lies in the folder shown; the favourites folder takes no songs here.
            if (!library_.trackByPath(p) || !isSupportedAudioPath(p) || !pathIsUnderRoots(p, {dir}))
                continue;
            // The set of queued paths is built lazily, once the first candidate passes.
            if (queued.isEmpty())
                queued = QSet<QString>(browsedQueue_.cbegin(), browsedQueue_.cend());
            if (!queued.contains(p))
                fresh << p;
        }
    }
    // With no new rows, the rows shown only repaint.
    if (fresh.isEmpty()) {
        emit songsChanged();
        return;
    }
    const QString open = openPath();
    QStringList queue = browsedQueue_;
    const auto [column, order] = sortKey();
    // The fresh paths are inserted into a copy at their sort positions, and the rows they land on
    // are sent to the views instead of a full rebuild.
    const QList<int> rows = insertSortedTrackPaths(queue, fresh, library_, column, order);
    playlist_.replacePaths(queue);
    browsedQueue_ = queue;
    // The open song is looked up again, also by same-file comparison, so the current index points
    // at what the engine has open.
    if (!open.isEmpty()) {
        const int index = playlistIndexOfPath(open);
        if (index >= 0)
            playlist_.setCurrentIndex(index, false);
    }
    emit queueRowsInserted(rows);
}

void LibraryBrowser::onWalked(int changes, int pending)
{
    // The flag is consumed by every walk report, so the tree rebuild asked for by refreshFolders
    // happens at most once.
    const bool treeWanted = std::exchange(treeWantedAfterWalk_, false);
    // Library changes rebuild the tree and the queue in full.
    if (changes > 0) {
        index_.markDirty();
        refreshFolderList();
        applyCurrentFilter(false);
    } else if (treeWanted) {
        // Only folders came or went: the rows shown (selection, scrolling) and a
        // queue the user made elsewhere stay unless the folder shown went away.
        const bool followed = queueIsBrowsedFolder();
        const QString before = currentFolder();
        const QSet<QString> presentBefore = rootsPresent_;
        refreshFolderList();
        // A group folder that came or went: its rows are shown again, greyed or not.
        if (currentFolder() != before || rootsPresent_ != presentBefore) {
            if (followed)
                applyCurrentFilter(false);
            else
                emit browsedListChanged();
        }
    }
    // Key detection asked for by addLibraryRoot runs here once nothing is pending and no scan is
    // busy; otherwise onScanFinished asks for it.
    if (pending == 0 && keysWantedAfterScan_ && !isScanning()) {
        keysWantedAfterScan_ = false;
        emit keyDetectionWanted(library_.pathsNeedingKeyDetection());
    }
}

bool LibraryBrowser::isScanning() const { return scanner_->isBusy(); }

void LibraryBrowser::cancelScan() { scanner_->cancel(); }

void LibraryBrowser::onScanFinished()
{
    index_.markDirty();
    // New songs may bring new subfolders. The queue and the views have the
    // new songs already when they followed the folder shown.
    refreshFolderList();
    if (!queueIsBrowsedFolder())
        applyCurrentFilter(false);
    emit scanProgress(0, 0);
    // The pending request is cleared because key detection is asked for right here.
    keysWantedAfterScan_ = false;
    emit keyDetectionWanted(library_.pathsNeedingKeyDetection());
}

QString LibraryBrowser::openPath() const
{
    return engine_.hasFile() ? engine_.currentPath() : QString();
}

namespace {

// The same songs, in any order.
bool sameSongs(const QStringList& a, const QStringList& b)
{
    // Sizes first, then membership of each b in a's set, then equal distinct counts, e.g. a=[x,x]
    // with b=[x,y] fails membership and a=[x,y] with b=[x,x] fails the count.
    if (a.size() != b.size())
        return false;
    const QSet<QString> set(a.cbegin(), a.cend());
    return std::all_of(b.cbegin(), b.cend(), [&](const QString& p) { return set.contains(p); }) &&
           set.size() == qsizetype(QSet<QString>(b.cbegin(), b.cend()).size());
}

} // namespace

bool LibraryBrowser::queueHoldsBrowsedSongs() const { return sameSongs(playlist_.paths(), visiblePaths()); }

void LibraryBrowser::followSortOrder()
{
    const QStringList ordered = visiblePaths();
    // Only a queue holding the same songs as the browser is reordered; any other queue is left as
    // it is.
    if (!sameSongs(playlist_.paths(), ordered))
        return;
    const QString open = openPath();
    // The song to keep current is the engine's open file, or the queue's current entry when
    // nothing is open.
    const QString noted = open.isEmpty() ? playlist_.currentPath() : open;
    playlist_.replacePaths(ordered);
    const int index = playlistIndexOfPath(noted);
    if (index >= 0)
        playlist_.setCurrentIndex(index, false);
    emit highlightRequested();
}

void LibraryBrowser::queueBrowsedSongs() { playlist_.replacePaths(visiblePaths()); }

void LibraryBrowser::queueSongAlone(const QString& path)
{
    // A song already in the queue leaves the queue untouched; otherwise the queue becomes that one
    // song.
    if (playlist_.indexOfPath(path) < 0)
        playlist_.replacePaths({path});
}

// ---- group folders ----

void LibraryBrowser::loadLibraryRoots()
{
    QSettings settings;
    QStringList stored = settings.value(kHomePathsKey).toStringList();
    // Falls back to the single-path key when the list key is empty.
    if (stored.isEmpty()) {
        const QString single = settings.value(kHomePathKey).toString();
        if (!single.isEmpty())
            stored << single;
    }
    libraryRoots_.clear();
    for (const QString& entry : stored) {
        // Entries are normalized, and an entry that matches an earlier one after normalizing is
        // dropped, keeping the stored order.
        const QString dir = normalizeAbsDir(entry);
        if (!dir.isEmpty() && !libraryRoots_.contains(dir))
            libraryRoots_ << dir;
    }
}

void LibraryBrowser::saveLibraryRoots() const
{
    QSettings settings;
    settings.setValue(kHomePathsKey, libraryRoots_);
    settings.setValue(kHomePathKey, libraryRoots_.isEmpty() ? QString() : libraryRoots_.first());
}

bool LibraryBrowser::isLibraryRoot(const QString& key) const
{
    const QString dir = normalizeAbsDir(key);
    return !dir.isEmpty() && libraryRoots_.contains(dir);
}

bool LibraryBrowser::hasLibraryRoot() const
{
    for (const QString& root : libraryRoots_) {
        // Roots that no longer exist on disk do not count.
        if (QFileInfo(root).isDir())
            return true;
    }
    return false;
}

bool LibraryBrowser::addLibraryRoot(const QString& dirIn)
{
    const QString dir = normalizeAbsDir(dirIn);
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    // A root already known is only selected and shown; nothing is saved or rescanned.
    if (libraryRoots_.contains(dir)) {
        selectFolder(dir);
        applyDrawerExpansion(ui_.folderView->currentItem());
        applyCurrentFilter(false);
        return true;
    }
    libraryRoots_ << dir;
    saveLibraryRoots();
    skipsWanted_ = true;
    scanHome();
    // The tree is rebuilt right after the scan is started, so the new root can be selected at
    // once.
    refreshFolderList();
    selectFolder(dir);
    applyDrawerExpansion(ui_.folderView->currentItem());
    applyCurrentFilter(false);
    keysWantedAfterScan_ = true; // once the walk found nothing new, or the new songs are in
    return true;
}

bool LibraryBrowser::ensureLibraryRoot()
{
    if (hasLibraryRoot())
        return true;
    QMessageBox::information(window_, kAppTitle, QStringLiteral("请先在菜单「文件」中添加分组文件夹。"));
    onChooseHome();
    // Reports whether the dialog left a usable root, so a cancelled dialog gives false.
    return hasLibraryRoot();
}

void LibraryBrowser::onChooseHome()
{
    const QString dir = QFileDialog::getExistingDirectory(window_, QStringLiteral("添加分组文件夹"));
    if (!dir.isEmpty())
        addLibraryRoot(dir);
}

void LibraryBrowser::onRemoveLibraryRoot()
{
    const QString key = currentFolder();
    if (!isLibraryRoot(key))
        return;
    const QString dir = normalizeAbsDir(key);
    QMessageBox box(QMessageBox::Question, QStringLiteral("移除分组文件夹"),
                    QStringLiteral("从列表移除分组文件夹「%1」？不会删除磁盘上的文件。").arg(rootDisplayName(dir)),
                    QMessageBox::NoButton, window_);
    QPushButton* yes = box.addButton(QStringLiteral("移除"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::NoRole);
    // Cancel is the default button, so pressing Enter does not remove the folder.
    box.setDefaultButton(no);
    box.exec();
    if (box.clickedButton() != yes)
        return;
    libraryRoots_.removeOne(dir);
    saveLibraryRoots();
    scanHome();
    refreshFolderList();
    // Passing true asks to close the open song when it now lies outside the queue.
    applyCurrentFilter(true);
}

void LibraryBrowser::onRelocateLibraryRoot(const QString& root)
{
    const QString dir =
        pickExistingDirectory(window_, QStringLiteral("重新定位分组文件夹「%1」").arg(rootDisplayName(normalizeAbsDir(root))));
    if (!dir.isEmpty())
        relocateLibraryRoot(root, dir);
}

bool LibraryBrowser::relocateLibraryRoot(const QString& rootIn, const QString& dirIn)
{
    const QString root = normalizeAbsDir(rootIn);
    const QString dir = normalizeAbsDir(dirIn);
    const qsizetype at = libraryRoots_.indexOf(root);
    if (at < 0 || dir.isEmpty())
        return false;
    if (!QFileInfo(dir).isDir()) {
        showLibraryError(QStringLiteral("文件夹不存在：%1").arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    // Relocating a root onto itself is allowed; relocating it onto another root is refused.
    if (dir != root && libraryRoots_.contains(dir)) {
        showLibraryError(QStringLiteral("「%1」已是分组文件夹。").arg(QDir::toNativeSeparators(dir)));
        return false;
    }
    libraryRoots_[at] = dir;
    saveLibraryRoots();
    // The songs keep their records (settings, marks, favourites) in the new place.
    const QString prefix = root + u'/';
    // Each library path under the old root gets the new prefix, e.g. with root /a/music and dir
    // /b/music, /a/music/x/y.mp3 becomes /b/music/x/y.mp3; the startsWith check skips a path equal
    // to the root itself.
    for (const QString& p : library_.pathsUnderDir(root)) {
        if (p.startsWith(prefix))
            library_.repath(p, dir + u'/' + p.mid(prefix.size()));
    }
    refreshAfterLibraryChange(true, dir);
    return true;
}

void LibraryBrowser::scanHome()
{
    scanner_->scan(libraryRoots_);
    // The search index is marked dirty and rebuilt the next time a search needs it.
    index_.markDirty();
}

void LibraryBrowser::completeLoadedSongs() { scanner_->completeLoaded(); }

void LibraryBrowser::showLibraryError(const QString& text)
{
    QMessageBox::warning(window_, kAppTitle, text);
}

// ---- keys and paths ----

bool LibraryBrowser::noFolderPicked() const { return ui_.folderView && !ui_.folderView->currentItem(); }

QString LibraryBrowser::currentFolder() const
{
    return keyOf(ui_.folderView->currentItem());
}

QString LibraryBrowser::folderAbsPath(const QString& key) const
{
    // An empty key means the first root; with no roots the path is empty.
    if (key.isEmpty())
        return libraryRoots_.isEmpty() ? QString() : libraryRoots_.first();
    return normalizeAbsDir(key);
}

QString LibraryBrowser::folderForTrackPath(const QString& path) const
{
    return ::folderForTrackPath(path, libraryRoots_);
}

bool LibraryBrowser::pathIsUnderHome(const QString& path) const
{
    return pathIsUnderRoots(path, libraryRoots_);
}

int LibraryBrowser::playlistIndexOfPath(const QString& path) const
{
    if (path.isEmpty())
        return -1;
    const QStringList& paths = playlist_.paths();
    // An exact match is tried first, and only then the slower same-file comparison over every
    // entry.
    const int exact = int(paths.indexOf(path));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < paths.size(); ++i) {
        if (pathsReferSameFile(paths[i], path))
            return i;
    }
    return -1;
}

QStringList LibraryBrowser::expandedFolderPaths() const
{
    QStringList out;
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* item) {
        const QString key = keyOf(item);
        if (item->isExpanded() && !isFavoritesFolder(key) && !isSearchResultsFolder(key))
            out << key;
        for (int i = 0; i < item->childCount(); ++i)
            visit(item->child(i));
    };
    for (int i = 0; i < ui_.folderView->topLevelItemCount(); ++i)
        visit(ui_.folderView->topLevelItem(i));
    return out;
}

// Depth-first, returning the first item whose key matches.
QTreeWidgetItem* LibraryBrowser::findFolderItem(QTreeWidgetItem* item, const QString& key) const
{
    if (!item)
        return nullptr;
    if (keyOf(item) == key)
        return item;
    for (int i = 0; i < item->childCount(); ++i) {
        if (QTreeWidgetItem* found = findFolderItem(item->child(i), key))
            return found;
    }
    return nullptr;
}

QTreeWidgetItem* LibraryBrowser::findFolderItem(const QString& key) const
{
    for (int i = 0; i < ui_.folderView->topLevelItemCount(); ++i) {
        if (QTreeWidgetItem* found = findFolderItem(ui_.folderView->topLevelItem(i), key))
            return found;
    }
    return nullptr;
}

QStringList LibraryBrowser::currentEntryTexts() const
{
    QStringList parts;
    // Walks from the current item up to the top and prepends, so the parts read from the top entry
    // down; blank texts are skipped.
    for (QTreeWidgetItem* it = ui_.folderView->currentItem(); it; it = it->parent()) {
        const QString text = it->text(0).trimmed();
        if (!text.isEmpty())
            parts.prepend(text);
    }
    return parts;
}

// ---- what the browser shows ----

std::pair<int, int> LibraryBrowser::sortKey() const
{
    // Without a sorter attached, the key is column 0 and order 0.
    return sort_ ? std::pair(sort_->sortColumn(), sort_->sortOrder()) : std::pair(0, 0);
}

QStringList LibraryBrowser::visiblePaths() const
{
    QStringList paths;
    if (searchActive()) {
        // The index is rebuilt lazily, only when it is dirty and a search needs it.
        if (index_.isDirty())
            index_.rebuild(library_, libraryRoots_);
        paths = index_.match(searchText_);
    } else {
        const QString key = currentFolder();
        // The search results pseudo-folder outside an active search yields no songs.
        if (isFavoritesFolder(key))
            paths = library_.favoritePaths();
        else if (!isSearchResultsFolder(key))
            paths = library_.pathsUnderDir(folderAbsPath(key));
    }
    const auto [column, order] = sortKey();
    return sortTrackPaths(paths, library_, column, order);
}

void LibraryBrowser::rebuildSearchIndex()
{
    index_.rebuild(library_, libraryRoots_);
}

// ---- the tree ----

QTreeWidgetItem* LibraryBrowser::addFolderItem(QTreeWidgetItem* parent, const FolderNode& node, const QIcon& icon)
{
    // Recursive: every child node becomes a child item with the same icon.
    auto* item = new QTreeWidgetItem(parent);
    item->setIcon(0, icon);
    item->setText(0, node.name);
    item->setToolTip(0, QDir::toNativeSeparators(node.path));
    item->setData(0, Qt::UserRole, node.path);
    for (const FolderNode& child : node.children)
        addFolderItem(item, child, icon);
    return item;
}

void LibraryBrowser::refreshFolderList()
{
    if (searchActive()) {
        showSearchResultsFolder();
        return;
    }
    QString current = currentFolder();
    QStringList expanded = expandedFolderPaths();
    // While the search results entry is shown, the folder and expansion noted when the search
    // began are restored instead.
    if (isSearchResultsFolder(current)) {
        current = folderBeforeSearch_;
        expanded = expandedBeforeSearch_;
    }

    QTreeWidget* tree = ui_.folderView;
    {
        // Signals are blocked so that clearing and refilling the tree fires no selection changes.
        const QSignalBlocker block(tree);
        tree->clear();
        auto* favorites = new QTreeWidgetItem(tree);
        favorites->setIcon(0, AppIcons::starFilled(kTrackStarColor));
        favorites->setText(0, QStringLiteral("收藏"));
        favorites->setData(0, Qt::UserRole, kFavoritesFolder);
        favorites->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        favorites->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);

        const QIcon folderIcon = AppIcons::folderBadge(); // drawn once, not per folder
        // rootsPresent_ is rebuilt to hold exactly the roots found on disk; onWatchedFolderChanged
        // and onWalked compare against it.
        rootsPresent_.clear();
        for (const QString& root : libraryRoots_) {
            const QString dir = normalizeAbsDir(root);
            if (dir.isEmpty())
                continue;
            if (!QFileInfo(dir).isDir()) {
                // Kept, and said so: renamed, or on a drive not plugged in. It comes back by itself.
                auto* gone = new QTreeWidgetItem(tree);
                gone->setIcon(0, folderIcon);
                gone->setText(0, QStringLiteral("%1（文件夹不存在）").arg(rootDisplayName(dir)));
                gone->setToolTip(0, QStringLiteral("文件夹不存在：%1").arg(QDir::toNativeSeparators(dir)));
                gone->setData(0, Qt::UserRole, dir);
                // The flag lets selectFolder pass over this entry when it picks a fallback.
                gone->setData(0, kFolderRoleMissing, true);
                gone->setForeground(0, kMissingTrackGrey);
                gone->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
                continue;
            }
            rootsPresent_.insert(dir);
            // The disk is walked again for every present root each time the tree is rebuilt.
            FolderNode node{rootDisplayName(dir), dir, walkFolderTree(dir)};
            QTreeWidgetItem* item = addFolderItem(nullptr, node, folderIcon);
            tree->addTopLevelItem(item);
            // Expansion set while detached does not stick; apply it once attached.
            std::function<void(QTreeWidgetItem*)> expand = [&](QTreeWidgetItem* it) {
                it->setExpanded(expanded.contains(keyOf(it)));
                for (int i = 0; i < it->childCount(); ++i)
                    expand(it->child(i));
            };
            expand(item);
        }
    }
    // The watches follow the rebuilt tree before the selection is restored.
    watchShownFolders();
    selectFolder(current);
}

void LibraryBrowser::selectFolder(const QString& keyIn)
{
    QString key = keyIn;
    // A relative key is taken relative to the first root, e.g. "rock" with root /music selects
    // /music/rock.
    if (!key.isEmpty() && !isFavoritesFolder(key) && !isSearchResultsFolder(key) && QDir::isRelativePath(key) &&
        !libraryRoots_.isEmpty())
        key = QDir::cleanPath(libraryRoots_.first() + u'/' + key);

    QTreeWidget* tree = ui_.folderView;
    QTreeWidgetItem* item = key.isEmpty() ? nullptr : findFolderItem(key);
    // When the key has no entry, the fallback is the first present root, else the first item of
    // the tree.
    if (!item) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            const QString k = keyOf(top);
            if (!isFavoritesFolder(k) && !isSearchResultsFolder(k) && !top->data(0, kFolderRoleMissing).toBool()) {
                item = top;
                break;
            }
        }
    }
    if (!item)
        item = tree->topLevelItem(0);
    {
        // Selecting with signals blocked emits none of the tree's signals, so callers rebuild the
        // list themselves.
        const QSignalBlocker block(tree);
        tree->setCurrentItem(item);
    }
    applyDrawerExpansion(item);
    if (item)
        tree->scrollToItem(item);
}

void LibraryBrowser::applyDrawerExpansion(QTreeWidgetItem* selected)
{
    // Only the top-level group that holds the selection stays open, the other groups close, and
    // every ancestor of the selection opens; the favourites entry is left as it is.
    if (!selected || isSearchResultsFolder(keyOf(selected)))
        return;
    QTreeWidget* tree = ui_.folderView;
    const QSignalBlocker block(tree);
    QTreeWidgetItem* top = selected;
    while (top->parent())
        top = top->parent();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = tree->topLevelItem(i);
        if (isFavoritesFolder(keyOf(it)))
            continue;
        it->setExpanded(it == top);
    }
    for (QTreeWidgetItem* a = selected->parent(); a; a = a->parent())
        a->setExpanded(true);
}

void LibraryBrowser::showSearchResultsFolder()
{
    QTreeWidget* tree = ui_.folderView;
    const QSignalBlocker block(tree);
    // When the tree already shows only the search results entry, it is just selected again and the
    // tree is kept.
    if (tree->topLevelItemCount() == 1 && isSearchResultsFolder(keyOf(tree->topLevelItem(0)))) {
        tree->setCurrentItem(tree->topLevelItem(0));
        return;
    }
    tree->clear();
    auto* item = new QTreeWidgetItem(tree);
    item->setIcon(0, AppIcons::searchBadge());
    item->setText(0, QStringLiteral("搜索结果"));
    item->setToolTip(0, QStringLiteral("所有分组文件夹中的匹配曲目"));
    item->setData(0, Qt::UserRole, kSearchResultsFolder);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    tree->setCurrentItem(item);
}

void LibraryBrowser::onFolderSelectionChanged()
{
    // After the press that changed the entry: opening and closing drawers inside
    // the view's own press handling moves the rows under the pointer, and the
    // view then selects whatever lies there (nothing, mostly).
    QMetaObject::invokeMethod(
        this, [this] { applyDrawerExpansion(ui_.folderView->currentItem()); }, Qt::QueuedConnection);
    emit browsedListChanged();
    saveSessionSelection();
}

// ---- search ----

void LibraryBrowser::onSearchChanged(const QString& text)
{
    // Clearing the field leaves the search at once, without waiting for the debounce.
    if (text.trimmed().isEmpty()) {
        ui_.searchDebounce->stop();
        commitSearchText(QString());
        return;
    }
    ui_.searchDebounce->start();
}

void LibraryBrowser::onSearchDebounced()
{
    commitSearchText(ui_.searchEdit->text().trimmed());
}

void LibraryBrowser::commitSearchText(const QString& trimmed)
{
    if (trimmed == searchText_)
        return;
    // A change from one non-empty text to another counts as neither entering nor leaving.
    const bool entering = !trimmed.isEmpty() && searchText_.isEmpty();
    const bool leaving = trimmed.isEmpty() && !searchText_.isEmpty();
    if (entering) {
        const QString current = currentFolder();
        // The folder to return to is noted only on entering, and the search results key is never
        // stored as that folder.
        folderBeforeSearch_ = isSearchResultsFolder(current) ? QString() : current;
        expandedBeforeSearch_ = expandedFolderPaths();
    }
    searchText_ = trimmed;

    if (entering) {
        showSearchResultsFolder();
        emit browsedListChanged();
    } else if (leaving) {
        const QString open = openPath();
        // On leaving, the view returns to the open song's folder when it has one, else to the
        // folder noted on entering.
        const QString openFolder = open.isEmpty() ? QString() : folderForTrackPath(open);
        if (!openFolder.isEmpty())
            folderBeforeSearch_ = openFolder;
        refreshFolderList();
        // Cleared once refreshFolderList has used them.
        folderBeforeSearch_.clear();
        expandedBeforeSearch_.clear();
        // The queue becomes the folder's songs, and the open song stays current when it is among
        // them.
        playlist_.replacePaths(visiblePaths());
        emit queueRebuilt();
        const int index = playlistIndexOfPath(open);
        if (index >= 0)
            playlist_.setCurrentIndex(index, false);
        emit highlightRequested();
    } else {
        emit browsedListChanged();
    }
}

// ---- the queue follows the browser ----

void LibraryBrowser::applyCurrentFilter(bool closeOutside)
{
    const QString open = openPath();
    // Records the list, the folder key and the sort key that queueIsBrowsedFolder later compares
    // against.
    browsedQueue_ = visiblePaths();
    browsedQueueKey_ = currentFolder();
    browsedQueueSort_ = sortKey();
    playlist_.replacePaths(browsedQueue_);
    emit queueRebuilt();
    // With closeOutside, an open song missing from the new queue is closed, except during a
    // search.
    if (!open.isEmpty()) {
        const int index = playlistIndexOfPath(open);
        if (index >= 0)
            playlist_.setCurrentIndex(index, false);
        else if (closeOutside && !searchActive())
            emit closeTrackRequested();
    }
    emit highlightRequested();
}

void LibraryBrowser::refreshAfterLibraryChange(bool closeOutside, const QString& select)
{
    scanHome();
    refreshFolderList();
    if (!select.isEmpty())
        selectFolder(select);
    applyCurrentFilter(closeOutside);
}

// ---- last selection ----

void LibraryBrowser::saveSessionSelection() const
{
    // Selections made while restoring are not saved one by one; restoreSessionSelection saves once
    // at its end.
    if (restoringSession_)
        return;
    QString folder = currentFolder();
    // During a search, the folder noted before it is saved instead of the pseudo-folder.
    if (isSearchResultsFolder(folder))
        folder = folderBeforeSearch_;
    QString track = openPath();
    if (track.isEmpty())
        track = playlist_.currentPath();
    QSettings settings;
    settings.setValue(kLastFolderKey, folder);
    settings.setValue(kLastTrackKey, track);
}

void LibraryBrowser::restoreSessionSelection()
{
    QString folder;
    QString track;
    {
        QSettings settings;
        folder = settings.value(kLastFolderKey).toString();
        track = settings.value(kLastTrackKey).toString();
    }
    // Set before any selection changes, so saveSessionSelection stays quiet until the restore
    // ends.
    restoringSession_ = true;

    {
        // Clears the field without triggering onSearchChanged; the search state is reset by hand
        // below.
        const QSignalBlocker block(ui_.searchEdit);
        ui_.searchEdit->clear();
    }
    ui_.searchDebounce->stop();
    searchText_.clear();
    folderBeforeSearch_.clear();
    expandedBeforeSearch_.clear();
    // A tree still showing only search results is rebuilt into folders before selecting.
    if (ui_.folderView->topLevelItemCount() == 1 && isSearchResultsFolder(keyOf(ui_.folderView->topLevelItem(0))))
        refreshFolderList();

    // A saved song that no longer exists on disk is ignored.
    const bool trackCounts = !track.isEmpty() && nativeExists(track);
    if (isSearchResultsFolder(folder))
        folder.clear();
    if (trackCounts) {
        const LibraryTrack* t = library_.trackByPath(track);
        // The favourites folder is kept when the saved song is a favourite; otherwise the song's
        // own folder replaces the saved one.
        const bool keepFavorites = isFavoritesFolder(folder) && t && t->favorite;
        const QString own = folderForTrackPath(track);
        if (!keepFavorites && !own.isEmpty())
            folder = own;
    }
    selectFolder(folder);
    applyCurrentFilter(false);

    if (trackCounts) {
        const int index = playlistIndexOfPath(track);
        if (index >= 0) {
            // The follow-up signals are sent only when the engine then has that song open.
            emit openTrackRequested(index, false, true, true);
            if (pathsReferSameFile(openPath(), track)) {
                emit restoredTrackLoaded();
                emit highlightRequested();
                emit scrollToCurrentRequested();
            }
        }
    }
    restoringSession_ = false;
    // A single save records the restored state.
    saveSessionSelection();
}
