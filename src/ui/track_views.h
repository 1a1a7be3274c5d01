#pragma once

#include <QObject>

class Library;
class Playlist;
class QListWidgetItem;
class QMouseEvent;
class QTreeWidgetItem;
struct MainWindowUi;

// The song list and tiles: rows, captions, sorting, clicks, played marks. The browser issue fills this in.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class TrackViews : public QObject {
    Q_OBJECT
public:
    explicit TrackViews(const MainWindowUi& ui, Library& library, Playlist& playlist, QObject* parent = nullptr);

    // The window's event filter hands presses on the tile viewport here; true when
    // the press hit a tile's played bar and was used.
    bool handleTileViewportPress(QMouseEvent* event);

public slots:
    void refreshTrackCaption();
    void onPlaylistDoubleClicked(int row);
    void onPlaylistClicked(QTreeWidgetItem* item, int column);
    void onTileClicked(QListWidgetItem* item);
    void onTileDoubleClicked(QListWidgetItem* item);
    void onClearFolderPlayed();
    void onHeaderClicked(int section);
    void onRemoveSelected();
    void applyTrackViewMode(bool tiles);

private:
    const MainWindowUi& ui_;
    Library& library_;
    Playlist& playlist_;
};
