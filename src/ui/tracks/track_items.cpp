/*
 * Makes the two on-screen forms of a song, a list row and a tile, and changes them in place. Both
 * forms keep only the path and read the rest from the shared library record whenever the view
 * asks. The changes therefore either reset a cached flag, set a stored role, or just tell the view
 * to repaint.
 */
#include "ui/tracks/track_items.h"

#include "library/library.h"
#include "library/native_names.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_row_item.h"
#include "ui/tracks/track_tile_item.h"

#include <QFileInfo>
#include <QListWidgetItem>
#include <QTreeWidgetItem>

TrackItems::TrackItems(const Library& library, QIcon songIcon, QIcon favoriteIcon)
    : library_(library), songIcon_(std::move(songIcon)), favoriteIcon_(std::move(favoriteIcon))
{
}

// A missing file outranks the played state, so a missing song that was played still gets the "file
// does not exist" text.
QString TrackItems::tileToolTip(const QString& path, bool missing, bool played)
{
    if (missing)
        return QStringLiteral("文件不存在\n") + path;
    if (played)
        return QStringLiteral("已播放，点击底部色条或右键可清除\n") + path;
    return path;
}

// Either out-pointer may be null, so a caller can build just the row or just the tile. The new
// items have no view, so the caller owns them until it inserts them. A path with no library record
// gets a tile that is not played.
void TrackItems::build(const QString& path, QTreeWidgetItem** row, QListWidgetItem** tile) const
{
    if (row)
        *row = new TrackRowItem(library_, path, songIcon_, favoriteIcon_);
    if (tile) {
        const LibraryTrack* track = library_.trackByPath(path);
        *tile = new TrackTileItem(library_, path, track && track->played);
    }
}

// Only rows built by build() react. The cached missing flag is cleared so the next paint checks
// the file again. The path argument is unused because the row keeps its own.
void TrackItems::updateRow(QTreeWidgetItem* row, const QString&) const
{
    if (auto* own = dynamic_cast<TrackRowItem*>(row)) {
        own->forgetMissing();
        own->refresh();
    }
}

void TrackItems::updateTile(QListWidgetItem* tile, const QString& path) const
{
    if (tile)
        tile->setData(kTrackRoleMissing, !nativeExists(path)); // also repaints the record's texts
}

void TrackItems::setTilePlayed(QListWidgetItem* tile, bool played) const
{
    if (tile)
        tile->setData(kTrackRolePlayed, played);
}

// The favourite flag is ignored, since refresh() makes the row ask the record again.
void TrackItems::setRowFavorite(QTreeWidgetItem* row, bool) const
{
    // The icon follows the record.
    if (auto* own = dynamic_cast<TrackRowItem*>(row))
        own->refresh();
}
