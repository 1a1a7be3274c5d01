/*
 * Holds the window's UI, library and playlist by reference and provides the song views' slots.
 * handleTileViewportPress answers false for every press, so no press on the tile viewport counts
 * as used.
 */
#include "ui/track_views.h"

TrackViews::TrackViews(const MainWindowUi& ui, Library& library, Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), library_(library), playlist_(playlist)
{
}

void TrackViews::onPlaylistDoubleClicked(int)
{
}

void TrackViews::onPlaylistClicked(QTreeWidgetItem*, int)
{
}

void TrackViews::onTileClicked(QListWidgetItem*)
{
}

void TrackViews::onTileDoubleClicked(QListWidgetItem*)
{
}

void TrackViews::onClearFolderPlayed()
{
}

void TrackViews::onHeaderClicked(int)
{
}

void TrackViews::onRemoveSelected()
{
}

void TrackViews::applyTrackViewMode(bool)
{
}
bool TrackViews::handleTileViewportPress(QMouseEvent*)
{
    return false;
}

void TrackViews::refreshTrackCaption()
{
}
