/*
 * Keeps a list view (QTreeWidget) and a tile view (QListWidget) filled with the same paths in the
 * same order, one row and one tile per path. TrackItems builds each row and tile together, so a
 * row index means the same song in either view, and tilesMode_ picks which view is read. A click
 * becomes a path, then an index in the browser's queue, then a signal to the transport; if the
 * path is not in the queue, the browsed queue is asked for first. Refills run inside BulkChange,
 * while single-cell changes refit columns through a 100 ms single-shot timer. After each refill,
 * the caption, the count and the current-song highlight are recomputed.
 */
#include "ui/tracks/track_views.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "player/playlist.h"
#include "ui/looks/app_icons.h"
#include "ui/browser/folder_keys.h"
#include "ui/browser/library_browser.h"
#include "ui/looks/look.h"
#include "ui/tracks/songs_ui.h"
#include "ui/tracks/track_items.h"
#include "ui/tracks/track_list_delegate.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_tile_delegate.h"
#include "ui/window/preference_values.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTimer>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <QSet>

#include <algorithm>

namespace {

// A null item gives an empty path, and callers treat an empty path as "no track".
QString pathOf(const QTreeWidgetItem* row) { return row ? row->data(kColumnName, kTrackRolePath).toString() : QString(); }
QString pathOf(const QListWidgetItem* tile) { return tile ? tile->data(kTrackRolePath).toString() : QString(); }

// A click with a selection modifier only changes the selection.
bool selectionModifierHeld()
{
    // Either modifier alone is enough, so Ctrl-click and Shift-click both return true.
    return QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace

TrackViews::TrackViews(const SongsUi& ui, QWidget* window, const AudioEngine& engine, Library& library,
                       Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), window_(window), engine_(engine), library_(library), playlist_(playlist)
{
    // items_ is owned here and deleted in the destructor; it is given both variants of the song
    // badge.
    items_ = new TrackItems(library_, AppIcons::songBadge(false), AppIcons::songBadge(true));
    listDelegate_ = new TrackListDelegate(ui_.playlistView);
    tileDelegate_ = new TrackTileDelegate(ui_.tileView);
    tileDelegate_->setStarIcon(AppIcons::starFilled(kTrackStarColor));
    ui_.playlistView->setItemDelegate(listDelegate_);
    ui_.tileView->setItemDelegate(tileDelegate_);
    // Sorting is ours (header clicks), not the view's; the sections still take clicks.
    ui_.playlistView->header()->setSectionsClickable(true);
    // Columns fitted to their contents measure the rows in view and a few
    // more, not a thousand at every relayout of the window (a caption change).
    ui_.playlistView->header()->setResizeContentsPrecision(100);
    // The timer is a child of this object, so it is not deleted by hand.
    refitTimer_ = new QTimer(this);
    refitTimer_->setSingleShot(true);
    refitTimer_->setInterval(100); // one measure for a burst of results
    connect(refitTimer_, &QTimer::timeout, this, &TrackViews::refitColumns);
}

TrackViews::~TrackViews() { delete items_; }

void TrackViews::setBrowser(const LibraryBrowser* browser)
{
    browser_ = browser;
}

void TrackViews::setSort(int column, int order)
{
    // Out-of-range columns fall back to 0 (-1 or kColumnPractice+1 both become 0); the order is
    // stored unchecked.
    sortColumn_ = (column >= 0 && column <= kColumnPractice) ? column : 0;
    sortOrder_ = order;
}

QString TrackViews::openOrCurrentPath() const
{
    // A file loaded in the engine wins over the queue's current entry, so the highlight follows
    // what is actually open.
    if (engine_.hasFile())
        return engine_.currentPath();
    return playlist_.currentPath();
}

// ---- filling ----

class TrackViews::BulkChange {
public:
    // Members are built in declaration order, so all four signal blockers are active before the
    // body freezes the columns.
    BulkChange(QTreeWidget* list, QListWidget* tiles)
        : list_(list), tiles_(tiles), blockList_(list), blockListSelection_(list->selectionModel()),
          blockTiles_(tiles), blockTilesSelection_(tiles->selectionModel())
    {
        list_->setUpdatesEnabled(false);
        tiles_->setUpdatesEnabled(false);
        QHeaderView* header = list_->header();
        // Only columns in ResizeToContents mode are switched to Fixed and remembered; other
        // columns keep their mode.
        for (int c = 0; c < header->count(); ++c) {
            if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents) {
                fitted_ << c;
                header->setSectionResizeMode(c, QHeaderView::Fixed);
            }
        }
    }
    // This body runs before the member blockers are destroyed, so the column re-measure and the
    // re-enabled updates happen while signals are still blocked.
    ~BulkChange()
    {
        for (int c : fitted_)
            list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        list_->setUpdatesEnabled(true);
        tiles_->setUpdatesEnabled(true);
    }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

private:
    QTreeWidget* list_;
    QListWidget* tiles_;
    const QSignalBlocker blockList_;
    const QSignalBlocker blockListSelection_;
    const QSignalBlocker blockTiles_;
    const QSignalBlocker blockTilesSelection_;
    QList<int> fitted_;
};

// Both views are cleared and refilled in one pass. That keeps row i and tile i on the same path,
// which highlightCurrent and trackPathAtViewRow rely on. An empty list leaves both views empty.
void TrackViews::fillTrackViews(const QStringList& paths)
{
    QTreeWidget* list = ui_.playlistView;
    QListWidget* tiles = ui_.tileView;
    const BulkChange bulk(list, tiles);
    list->clear();
    tiles->clear();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(paths.size());
    for (const QString& path : paths) {
        QTreeWidgetItem* row = nullptr;
        QListWidgetItem* tile = nullptr;
        items_->build(path, &row, &tile);
        rows << row;
        tiles->addItem(tile);
    }
    // Rows are added in one call, so the list measures once, while tiles were added one by one
    // inside the loop.
    list->addTopLevelItems(rows);
}

// Each row is an index into the queue after the insert. Inserting in ascending order makes earlier
// inserts shift later positions correctly: 3 shown, queue now 5, rows {1,3} gives 4 items after
// the first insert and 5 after the second.
void TrackViews::insertQueueRows(const QList<int>& rows)
{
    QTreeWidget* list = ui_.playlistView;
    QListWidget* tiles = ui_.tileView;
    const QStringList& queue = playlist_.paths();
    const int shown = list->topLevelItemCount();
    // Both views must agree, and their count plus the new rows must equal the queue size. For
    // example, 10 shown with 2 new rows passes only if the queue holds 12; anything else means a
    // full refill from the queue.
    if (shown != tiles->count() || shown + rows.size() != queue.size()) {
        refreshPlaylistWidget(); // the views showed something else
        return;
    }
    {
        const BulkChange bulk(list, tiles);
        for (const int row : rows) {
            QTreeWidgetItem* item = nullptr;
            QListWidgetItem* tile = nullptr;
            items_->build(queue.at(row), &item, &tile);
            list->insertTopLevelItem(row, item);
            tiles->insertItem(row, tile);
        }
    }
    refreshTrackCaption();
}

void TrackViews::repaintTracks()
{
    ui_.playlistView->viewport()->update();
    ui_.tileView->viewport()->update();
}

void TrackViews::refreshTrackBrowser()
{
    // Without a browser, both views are emptied.
    fillTrackViews(browser_ ? browser_->visiblePaths() : QStringList());
    refreshTrackCaption();
    highlightCurrent();
}

void TrackViews::refreshPlaylistWidget()
{
    fillTrackViews(playlist_.paths());
    refreshTrackCaption();
    highlightCurrent();
}

bool TrackViews::browserShowsPlayQueue() const
{
    if (!browser_)
        return false;
    return browser_->queueHoldsBrowsedSongs();
}

void TrackViews::refreshShownTracks()
{
    // Decides which source refills the views: the queue when the browser says it holds the browsed
    // songs, otherwise the browser's visible paths.
    if (browserShowsPlayQueue())
        refreshPlaylistWidget();
    else
        refreshTrackBrowser();
}

void TrackViews::refitColumnsSoon()
{
    // The timer is not restarted while it runs, so a burst is measured 100 ms after its first
    // change, not its last.
    if (!refitTimer_->isActive())
        refitTimer_->start();
}

void TrackViews::refitColumns()
{
    // Setting the mode again measures the column (the rows in view and a few more).
    QHeaderView* header = ui_.playlistView->header();
    // Switching a fitted column to Fixed and back forces Qt to measure it again; other columns are
    // untouched.
    for (int c = 0; c < header->count(); ++c) {
        if (header->sectionResizeMode(c) == QHeaderView::ResizeToContents) {
            header->setSectionResizeMode(c, QHeaderView::Fixed);
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        }
    }
}

void TrackViews::updateTrackCells(const QString& path)
{
    // Only a found row schedules a refit; the tile viewport is repainted even when no tile
    // matches.
    if (QTreeWidgetItem* row = rowOfPath(path)) {
        items_->updateRow(row, path);
        refitColumnsSoon();
    }
    if (QListWidgetItem* tile = tileOfPath(path))
        items_->updateTile(tile, path);
    ui_.tileView->viewport()->update();
}

// ---- rows and paths ----

QString TrackViews::trackPathAtViewRow(int row) const
{
    // Rows come from the view on screen; a row past the end gives a null item and so an empty
    // path.
    if (row < 0)
        return {};
    if (tilesMode_)
        return pathOf(ui_.tileView->item(row));
    return pathOf(ui_.playlistView->topLevelItem(row));
}

int TrackViews::trackViewRowOfPath(const QString& path) const
{
    // An empty path is never searched for, so it maps to -1.
    if (path.isEmpty())
        return -1;
    const int count = tilesMode_ ? ui_.tileView->count() : ui_.playlistView->topLevelItemCount();
    // An exact string match anywhere wins first. Only then does the second pass accept a row that
    // pathsReferSameFile equates, so an earlier row that merely refers to the same file does not
    // beat an exact one.
    for (int i = 0; i < count; ++i) {
        if (trackPathAtViewRow(i) == path)
            return i;
    }
    for (int i = 0; i < count; ++i) {
        if (pathsReferSameFile(trackPathAtViewRow(i), path))
            return i;
    }
    return -1;
}

int TrackViews::playlistCurrentRow() const
{
    if (tilesMode_)
        return ui_.tileView->currentRow();
    // With no current item, indexOfTopLevelItem gets null and the result is -1.
    return ui_.playlistView->indexOfTopLevelItem(ui_.playlistView->currentItem());
}

QStringList TrackViews::selectedTrackPaths() const
{
    QStringList out;
    // Only the view on screen is read, and items with an empty path are skipped.
    if (tilesMode_) {
        for (QListWidgetItem* tile : ui_.tileView->selectedItems())
            if (!pathOf(tile).isEmpty())
                out << pathOf(tile);
    } else {
        for (QTreeWidgetItem* row : ui_.playlistView->selectedItems())
            if (!pathOf(row).isEmpty())
                out << pathOf(row);
    }
    return out;
}

QListWidgetItem* TrackViews::tileOfPath(const QString& path) const
{
    // A linear scan for the first exact match only, without the same-file fallback of
    // trackViewRowOfPath.
    for (int i = 0; i < ui_.tileView->count(); ++i) {
        if (pathOf(ui_.tileView->item(i)) == path)
            return ui_.tileView->item(i);
    }
    return nullptr;
}

QTreeWidgetItem* TrackViews::rowOfPath(const QString& path) const
{
    for (int i = 0; i < ui_.playlistView->topLevelItemCount(); ++i) {
        if (pathOf(ui_.playlistView->topLevelItem(i)) == path)
            return ui_.playlistView->topLevelItem(i);
    }
    return nullptr;
}

// ---- highlight and captions ----

void TrackViews::highlightCurrent()
{
    // One row index from the active view is applied to both views, which is correct because
    // fillTrackViews keeps them in the same order. Each view's signals are blocked, so moving its
    // current item reaches no connected slot. Only the view on screen scrolls.
    const int row = trackViewRowOfPath(openOrCurrentPath());
    if (row < 0)
        return;
    if (QTreeWidgetItem* item = ui_.playlistView->topLevelItem(row)) {
        const QSignalBlocker block(ui_.playlistView);
        ui_.playlistView->setCurrentItem(item);
        if (!tilesMode_)
            ui_.playlistView->scrollToItem(item);
    }
    if (QListWidgetItem* tile = ui_.tileView->item(row)) {
        const QSignalBlocker block(ui_.tileView);
        ui_.tileView->setCurrentItem(tile);
        if (tilesMode_)
            ui_.tileView->scrollToItem(tile);
    }
}

void TrackViews::scrollCurrentTrackIntoView()
{
    const int row = trackViewRowOfPath(openOrCurrentPath());
    if (row < 0)
        return;
    if (tilesMode_)
        ui_.tileView->scrollToItem(ui_.tileView->item(row), QAbstractItemView::PositionAtCenter);
    else
        ui_.playlistView->scrollToItem(ui_.playlistView->topLevelItem(row), QAbstractItemView::PositionAtCenter);
}

QString TrackViews::currentGroupCaption() const
{
    // Captions are chosen in order: no browser, then search, then no folder picked, then
    // favorites, then browser entry texts, then an empty key, and last a name derived from the
    // library roots.
    if (!browser_)
        return QStringLiteral("分组文件夹");
    const QString key = browser_->currentFolder();
    if (browser_->searchActive() || isSearchResultsFolder(key))
        return QStringLiteral("搜索结果");
    if (browser_->noFolderPicked())
        return QStringLiteral("分组文件夹");
    if (isFavoritesFolder(key))
        return QStringLiteral("收藏");
    const QStringList parts = browser_->currentEntryTexts();
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" › "));
    if (key.isEmpty())
        return QStringLiteral("分组文件夹");
    // Entries without text: name the folder from the group folder that holds it.
    const QString dir = normalizeAbsDir(key);
    QString best;
    // The longest root that holds the folder wins. With roots /m and /m/jazz and folder
    // /m/jazz/live, best is /m/jazz and the caption reads "jazz › live".
    for (const QString& root : browser_->libraryRoots()) {
        if (pathIsUnderRoots(dir, {root}) && root.size() > best.size())
            best = root;
    }
    auto nameOf = [](const QString& p) {
        const QString name = QFileInfo(p).fileName();
        // A root such as "/" has no file name, so its native path is shown instead.
        return name.isEmpty() ? QDir::toNativeSeparators(p) : name;
    };
    if (best.isEmpty())
        return nameOf(dir);
    if (dir == best)
        return nameOf(best);
    // The root prefix is cut off and leading slashes are stripped, so each remaining folder level
    // becomes one " › " step.
    QString rest = dir.mid(best.size());
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    return nameOf(best) + QStringLiteral(" › ") + rest.replace(u'/', QStringLiteral(" › "));
}

void TrackViews::refreshTrackCaption()
{
    QLabel* title = ui_.trackCaptionTitle;
    const QString caption = currentGroupCaption();
    QString shown = caption;
    // Middle elision only applies once the label is wider than 24 px; a narrower label keeps the
    // full text.
    if (title->width() > 24)
        shown = title->fontMetrics().elidedText(caption, Qt::ElideMiddle, title->width());
    // Text is set only when it changed, so repeated refreshes do not touch the label.
    if (title->text() != shown)
        title->setText(shown);
    QString tip = caption;
    const QString key = browser_ ? browser_->currentFolder() : QString();
    // With a browser, the folder's native path is added on a second line of the tooltip only
    // outside a search and when the key normalises to a directory.
    if (!browser_ || (!browser_->searchActive() && !normalizeAbsDir(key).isEmpty()))
        tip += u'\n' + QDir::toNativeSeparators(normalizeAbsDir(key));
    title->setToolTip(tip);
    const int count = tilesMode_ ? ui_.tileView->count() : ui_.playlistView->topLevelItemCount();
    // While scanTotal_ is positive, the count shows scan progress; setScanProgress with a total of
    // 0 brings back the song count.
    if (scanTotal_ > 0)
        ui_.trackCaptionCount->setText(QStringLiteral("正在扫描… %1/%2").arg(scanDone_).arg(scanTotal_));
    else
        ui_.trackCaptionCount->setText(QStringLiteral("%1 首").arg(count));
    refreshClearPlayedButton();
}

void TrackViews::setScanProgress(int done, int total)
{
    scanDone_ = done;
    scanTotal_ = total;
    refreshTrackCaption();
}

void TrackViews::applyTrackViewMode(bool tiles)
{
    tilesMode_ = tiles;
    // Page 1 of the stack holds the tiles and page 0 holds the list.
    ui_.trackStack->setCurrentIndex(tiles ? 1 : 0);
    if (ui_.trackViewGroup) {
        const QSignalBlocker block(ui_.trackViewGroup);
        // Each action is checked when its data flag equals the mode. The group and each action are
        // blocked, so checking them emits nothing.
        for (QAction* a : ui_.trackViewGroup->actions()) {
            const QSignalBlocker blockAction(a);
            a->setChecked(a->data().toBool() == tiles);
        }
    }
    const QColor ink = lookSwatch(currentLook()).ink;
    ui_.trackViewButton->setIcon(tiles ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
    ui_.trackViewButton->setToolTip(tiles ? QStringLiteral("显示方式：卡片式") : QStringLiteral("显示方式：列表"));
    // The clear-played button is visible only in tiles mode.
    ui_.clearPlayedButton->setVisible(tiles);
    ui_.clearPlayedButton->setEnabled(true);
    // Called last so the newly shown view moves to the current song.
    highlightCurrent();
}

// ---- sorting ----

void TrackViews::onHeaderClicked(int section)
{
    // Clicking the sorted column flips the order between 0 and 1; a new column always starts at
    // order 0.
    if (section == sortColumn_)
        sortOrder_ = sortOrder_ == 0 ? 1 : 0;
    else {
        sortColumn_ = section;
        sortOrder_ = 0;
    }
    setSort(sortColumn_, sortOrder_);
    // Without a browser, the new sort is stored but the views are neither refilled nor announced.
    if (!browser_)
        return;
    fillTrackViews(browser_->visiblePaths());
    refreshTrackCaption();
    highlightCurrent();
    emit sortChanged();
}

// ---- clicks ----

void TrackViews::onPlaylistClicked(QTreeWidgetItem* item, int)
{
    if (selectionModifierHeld())
        return;
    openTrackFromClick(pathOf(item));
}

void TrackViews::onTileClicked(QListWidgetItem* item)
{
    if (selectionModifierHeld())
        return;
    openTrackFromClick(pathOf(item));
}

void TrackViews::onPlaylistDoubleClicked(int row)
{
    // A double click always asks to play.
    playBrowsedPath(trackPathAtViewRow(row), true);
}

void TrackViews::onTileDoubleClicked(QListWidgetItem* item)
{
    // A null item becomes row -1, so the path is empty and playBrowsedPath ignores it.
    playBrowsedPath(trackPathAtViewRow(item ? ui_.tileView->row(item) : -1), true);
}

void TrackViews::openTrackFromClick(const QString& path)
{
    // Clicks are ignored while the browser restores a session, so restored selections do not open
    // songs.
    if (path.isEmpty() || (browser_ && browser_->restoringSession()))
        return;
    emit sessionSelectionChanged();
    // A single click plays only when playOnSelect_ is on; otherwise it just opens the song.
    playBrowsedPath(path, playOnSelect_);
}

void TrackViews::playBrowsedPath(const QString& path, bool autoPlay)
{
    if (path.isEmpty() || !browser_)
        return;
    // The song already open is never reopened: it is resumed only when play is wanted and it is
    // not playing.
    if (engine_.hasFile() && engine_.currentPath() == path) {
        if (autoPlay && !engine_.isPlaying())
            emit resumeRequested();
        return;
    }
    int index = browser_->playlistIndexOfPath(path);
    if (index < 0) {
        // Without autoPlay, a path missing from the queue is dropped rather than replacing the
        // queue.
        if (!autoPlay)
            return;
        emit browsedQueueWanted();
        // This lookup finds the path only if the receivers of browsedQueueWanted replaced the
        // queue before the emit returned.
        index = browser_->playlistIndexOfPath(path);
        if (index < 0)
            return;
    }
    emit openTrackRequested(index, autoPlay, true, false);
}

// ---- favourites and played marks ----

void TrackViews::updatePlaylistFavoriteIcon(const QString& path)
{
    const LibraryTrack* track = library_.trackByPath(path);
    // A path with no library record counts as not favourite.
    const bool favorite = track && track->favorite;
    items_->setRowFavorite(rowOfPath(path), favorite);
    if (QListWidgetItem* tile = tileOfPath(path))
        tile->setData(kTrackRoleFavorite, favorite);
    ui_.tileView->viewport()->update();
}

bool TrackViews::tilePlayedBarContains(const QPoint& pos) const
{
    QListWidgetItem* item = ui_.tileView->itemAt(pos);
    // Only tiles that show the played mark have a bar that can be hit.
    if (!item || !item->data(kTrackRolePlayed).toBool())
        return false;
    const QRectF bar = trackTilePlayedBarRect(trackTileFaceRect(QRectF(ui_.tileView->visualItemRect(item))));
    // The hit area is widened 1 px left and right, 3 px above and 2 px below the drawn bar.
    return bar.adjusted(-1, -3, 1, 2).contains(QPointF(pos));
}

bool TrackViews::handleTileViewportPress(QMouseEvent* event)
{
    // Only a left press on a played bar is consumed; every other press goes on to the view.
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    if (!tilePlayedBarContains(pos))
        return false;
    clearPathPlayed(pathOf(ui_.tileView->itemAt(pos)));
    return true;
}

void TrackViews::clearPathPlayed(const QString& path)
{
    if (path.isEmpty())
        return;
    // The record and the tile's own played mark are both cleared, because the tile keeps the mark
    // itself.
    library_.setPlayed(path, false);
    updateTilePlayedMark(path, false);
    refreshClearPlayedButton();
}

void TrackViews::updateTilePlayedMark(const QString& path, bool played)
{
    items_->setTilePlayed(tileOfPath(path), played);
    ui_.tileView->viewport()->update();
}

void TrackViews::onClearFolderPlayed()
{
    QStringList paths = browser_ ? browser_->visiblePaths() : QStringList();
    // When the browser shows nothing (or there is none), the tiles' paths are cleared instead.
    if (paths.isEmpty()) {
        for (int i = 0; i < ui_.tileView->count(); ++i)
            paths << pathOf(ui_.tileView->item(i));
    }
    library_.clearPlayed(paths);
    // Every tile's mark is cleared, whichever list went to the library.
    for (int i = 0; i < ui_.tileView->count(); ++i)
        items_->setTilePlayed(ui_.tileView->item(i), false);
    ui_.tileView->viewport()->update();
    refreshClearPlayedButton();
}

void TrackViews::refreshClearPlayedButton()
{
    // The button is left enabled in every state.
    ui_.clearPlayedButton->setEnabled(true);
}

// ---- deleting ----

void TrackViews::onRemoveSelected()
{
    const QStringList paths = selectedTrackPaths();
    if (!paths.isEmpty())
        emit deleteRequested(paths);
}

void TrackViews::refreshViewIcons()
{
    const QColor ink = lookSwatch(currentLook()).ink;
    if (ui_.trackViewButton) {
        // The mode is read from the group's checked action rather than tilesMode_; with no checked
        // action, the list icon is shown.
        const QAction* shown = ui_.trackViewGroup ? ui_.trackViewGroup->checkedAction() : nullptr;
        const bool tiles = shown && shown->data().toBool();
        ui_.trackViewButton->setIcon(tiles ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        if (ui_.trackViewGroup) {
            for (QAction* action : ui_.trackViewGroup->actions())
                action->setIcon(action->data().toBool() ? AppIcons::viewTiles(ink) : AppIcons::viewList(ink));
        }
    }
    if (ui_.clearPlayedButton)
        ui_.clearPlayedButton->setIcon(AppIcons::clearPlayed(ink));
    if (ui_.tileView)
        ui_.tileView->viewport()->update();
}

// ---- preferences ----

void TrackViews::restorePreferences(const QSettings& settings)
{
    // The column is limited to 0..kColumnPractice with 0 as default, and setSort checks it again;
    // the order is read unchecked.
    const int column = intInRange(settings, QStringLiteral("library/sortColumn"), 0, 0, kColumnPractice);
    setSort(column, settings.value(QStringLiteral("library/sortOrder"), 0).toInt());
    const QByteArray header = settings.value(QStringLiteral("library/headerV4")).toByteArray();
    if (ui_.playlistView) {
        if (!header.isEmpty())
            ui_.playlistView->header()->restoreState(header);
        // A stored state never brings back other texts.
        ui_.playlistView->setHeaderLabels({QStringLiteral("曲名"), QStringLiteral("音调"), QStringLiteral("时长"),
                                           QStringLiteral("作者"), QStringLiteral("练习")});
    }
    // The mode is applied after the sort and header, and applyTrackViewMode also highlights the
    // current song.
    applyTrackViewMode(settings.value(QStringLiteral("library/trackTiles"), false).toBool());
    setPlayOnSelect(settings.value(QStringLiteral("playback/playOnSelect"), false).toBool());
}

void TrackViews::savePreferences(QSettings& settings) const
{
    // These keys must match the ones read in restorePreferences.
    settings.setValue(QStringLiteral("library/sortColumn"), sortColumn());
    settings.setValue(QStringLiteral("library/sortOrder"), sortOrder());
    settings.setValue(QStringLiteral("library/trackTiles"), tilesMode());
    settings.setValue(QStringLiteral("playback/playOnSelect"), playOnSelect());
    if (ui_.playlistView)
        settings.setValue(QStringLiteral("library/headerV4"), ui_.playlistView->header()->saveState());
}
