/*
 * Fills the list-view row and the tile of one song from its library record and from whether its
 * file exists. build creates new items, the update methods refill existing ones, and setTilePlayed
 * and setRowFavorite change one field in place. The tile keeps its path and missing flag in its
 * own roles, so setTilePlayed rebuilds the tooltip without asking the disk or the library again.
 */
#include "ui/track_items.h"

#include "library/library.h"
#include "ui/track_roles.h"
#include "ui/track_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QTreeWidgetItem>

TrackItems::TrackItems(const Library& library, QIcon songIcon, QIcon favoriteIcon)
    : library_(library), songIcon_(std::move(songIcon)), favoriteIcon_(std::move(favoriteIcon))
{
}

QString TrackItems::tileToolTip(const QString& path, bool missing, bool played)
{
    // A missing file's tooltip wins over the played one.
    if (missing)
        return QStringLiteral("文件不存在\n") + path;
    if (played)
        return QStringLiteral("已播放，点击底部色条或右键可清除\n") + path;
    return path;
}

void TrackItems::build(const QString& path, QTreeWidgetItem** row, QListWidgetItem** tile) const
{
    // One existence test serves both items.
    const bool missing = !QFileInfo::exists(path);
    // New items have no parent; the caller owns them.
    if (row) {
        *row = new QTreeWidgetItem;
        fillRow(*row, path, missing);
    }
    if (tile) {
        *tile = new QListWidgetItem;
        fillTile(*tile, path, missing);
    }
}

void TrackItems::updateRow(QTreeWidgetItem* row, const QString& path) const
{
    // A null item is ignored; the file's existence is tested again.
    if (row)
        fillRow(row, path, !QFileInfo::exists(path));
}

void TrackItems::updateTile(QListWidgetItem* tile, const QString& path) const
{
    if (tile)
        fillTile(tile, path, !QFileInfo::exists(path));
}

void TrackItems::fillRow(QTreeWidgetItem* row, const QString& path, bool missing) const
{
    const LibraryTrack* track = library_.trackByPath(path);
    const QString credits = library_.creditsText(path);
    row->setText(kColumnName, trackDisplayName(path));
    row->setText(kColumnKey, trackKeyLabel(track));
    row->setText(kColumnDuration, trackDurationText(track ? track->durationMs : 0));
    // Empty credits show a dash in the cell, while the tooltip keeps the empty text.
    row->setText(kColumnCredits, credits.isEmpty() ? QStringLiteral("—") : credits);
    row->setTextAlignment(kColumnDuration, Qt::AlignRight | Qt::AlignVCenter);
    row->setData(kColumnName, kTrackRolePath, path);
    row->setIcon(kColumnName, track && track->favorite ? favoriteIcon_ : songIcon_);
    row->setToolTip(kColumnName, missing ? QStringLiteral("文件不存在\n") + path : path);
    row->setToolTip(kColumnCredits, credits);
    // Every column from name to credits turns grey for a missing file; the empty QVariant clears
    // an earlier grey once the file is back.
    for (int c = kColumnName; c <= kColumnCredits; ++c)
        row->setData(c, Qt::ForegroundRole, missing ? QVariant(kMissingTrackGrey) : QVariant());
}

void TrackItems::fillTile(QListWidgetItem* tile, const QString& path, bool missing) const
{
    const LibraryTrack* track = library_.trackByPath(path);
    // No record means neither played nor favourite.
    const bool played = track && track->played;
    tile->setData(kTrackRolePath, path);
    tile->setData(kTrackRoleKey, trackKeyLabel(track));
    tile->setData(kTrackRoleDuration, trackDurationText(track ? track->durationMs : 0));
    tile->setData(kTrackRoleFavorite, track && track->favorite);
    tile->setData(kTrackRoleMissing, missing);
    tile->setData(kTrackRoleName, trackDisplayName(path));
    tile->setData(kTrackRolePlayed, played);
    tile->setSizeHint(kTrackTileSize);
    tile->setToolTip(tileToolTip(path, missing, played));
}

void TrackItems::setTilePlayed(QListWidgetItem* tile, bool played) const
{
    if (!tile)
        return;
    tile->setData(kTrackRolePlayed, played);
    // Path and missing flag come from the roles fillTile set, so this works on tiles this class
    // filled.
    tile->setToolTip(tileToolTip(tile->data(kTrackRolePath).toString(),
                                 tile->data(kTrackRoleMissing).toBool(), played));
}

void TrackItems::setRowFavorite(QTreeWidgetItem* row, bool favorite) const
{
    if (row)
        row->setIcon(kColumnName, favorite ? favoriteIcon_ : songIcon_);
}
