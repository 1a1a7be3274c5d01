#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

#include "ui/tracks/song_selection.h"
#include "ui/tracks/track_sort.h"

class AudioEngine;
class Library;
class LibraryBrowser;
class Playlist;
class QListWidgetItem;
class QSettings;
class QMouseEvent;
class QPoint;
class QTreeWidgetItem;
class TrackItems;
class TrackListDelegate;
class TrackTileDelegate;
struct SongsUi;
class QWidget;

// The song list and the tiles: filling both from the browser or the queue,
// sorting by header clicks, the highlight, clicks and double clicks, the
// caption and count, played marks on tiles, and deleting the selected songs.
// GUI thread only. Opening and closing songs goes to the transport through
// signals; the songs shown come from the browser.
class TrackViews : public QObject, public TrackSort, public SongSelection {
    Q_OBJECT
public:
    TrackViews(const SongsUi& ui, QWidget* window, const AudioEngine& engine, Library& library, Playlist& playlist,
               QObject* parent = nullptr);
    ~TrackViews() override;

    // Only asked: what it shows and its queue; commands to it go by signal.
    void setBrowser(const LibraryBrowser* browser);

    // The window's event filter hands presses on the tile viewport here; true when
    // the press hit a tile's played bar and was used.
    bool handleTileViewportPress(QMouseEvent* event);
    bool tilePlayedBarContains(const QPoint& viewportPos) const;

    void fillTrackViews(const QStringList& paths);
    bool browserShowsPlayQueue() const;
    QString trackPathAtViewRow(int row) const;
    int trackViewRowOfPath(const QString& path) const;
    int playlistCurrentRow() const;
    QStringList selectedTrackPaths() const override;
    QString currentGroupCaption() const;

    int sortColumn() const override { return sortColumn_; }
    int sortOrder() const override { return sortOrder_; }
    void setSort(int column, int order);
    bool tilesMode() const override { return tilesMode_; }
    bool playOnSelect() const { return playOnSelect_; }
    void setPlayOnSelect(bool on) { playOnSelect_ = on; }
    // Sort, header, list or tiles, play on select: read once while the window is built, written at close.
    void restorePreferences(const QSettings& settings);
    void savePreferences(QSettings& settings) const;


public slots:
    void refreshTrackBrowser();
    void refreshPlaylistWidget();
    void refreshShownTracks();
    // The queue got new songs at these rows (ascending): the views insert
    // them there when they showed the queue, keeping selection and scrolling.
    void insertQueueRows(const QList<int>& rows);
    // Records shown changed in place: their rows read them again when painted.
    void repaintTracks();
    void refreshTrackCaption();
    // The view button, its menu and the clear-played button in the current look; the tiles repainted.
    void refreshViewIcons();
    // The caption's count reads "正在扫描… done/total" while new songs are read.
    void setScanProgress(int done, int total);
    void highlightCurrent();
    void scrollCurrentTrackIntoView();
    void applyTrackViewMode(bool tiles);
    void onHeaderClicked(int section);
    void onPlaylistClicked(QTreeWidgetItem* item, int column);
    void onPlaylistDoubleClicked(int row);
    void onTileClicked(QListWidgetItem* item);
    void onTileDoubleClicked(QListWidgetItem* item);
    void openTrackFromClick(const QString& path);
    void playBrowsedPath(const QString& path, bool autoPlay);
    // A song's duration, key or credits changed: its cells are updated in place.
    void updateTrackCells(const QString& path);
    void updatePlaylistFavoriteIcon(const QString& path);
    void clearPathPlayed(const QString& path);
    void updateTilePlayedMark(const QString& path, bool played);
    void onClearFolderPlayed();
    void refreshClearPlayedButton();
    void onRemoveSelected();

signals:
    // To the transport: open the queue's entry (playIndex).
    void openTrackRequested(int index, bool autoPlay, bool userPick, bool quiet);
    // To the transport: the open song is paused or stopped and should play.
    void resumeRequested();
    void sessionSelectionChanged();
    // To the browser, which owns the queue: the sort changed (a queue of the
    // browsed songs follows it), or the browsed songs are wanted as the queue now.
    void sortChanged();
    void browsedQueueWanted();
    // To the file operations: the Delete key on these selected songs.
    void deleteRequested(const QStringList& paths);

private:
    QString openOrCurrentPath() const;
    QListWidgetItem* tileOfPath(const QString& path) const;
    QTreeWidgetItem* rowOfPath(const QString& path) const;
    // Around changes of many rows: signals off, columns sized to their
    // contents fixed meanwhile (they would be measured at every insert).
    class BulkChange;
    // Columns sized to their contents are measured again shortly after a row's
    // cells change (a key found, a length probed): the view only measures them
    // when rows come and go, so a longer text would stay elided.
    void refitColumnsSoon();
    void refitColumns();

    const SongsUi& ui_;
    QWidget* window_ = nullptr;
    const AudioEngine& engine_;
    Library& library_;
    Playlist& playlist_;
    const LibraryBrowser* browser_ = nullptr;
    TrackItems* items_ = nullptr;
    TrackListDelegate* listDelegate_ = nullptr;
    TrackTileDelegate* tileDelegate_ = nullptr;

    int sortColumn_ = 0;
    int sortOrder_ = 0;
    bool tilesMode_ = false;
    int scanDone_ = 0;
    int scanTotal_ = 0;
    bool playOnSelect_ = false;
    QTimer* refitTimer_ = nullptr;
};
