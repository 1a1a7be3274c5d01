#pragma once

#include <QIcon>
#include <QString>

class Library;
class QListWidgetItem;
class QTreeWidgetItem;

// Builds the list row and the tile of one song from its library record.
// Both hold the path under kTrackRolePath; the tile carries every role its
// delegate paints from.
class TrackItems {
public:
    TrackItems(const Library& library, QIcon songIcon, QIcon favoriteIcon);

    // The file's existence is tested once and shared by both items.
    void build(const QString& path, QTreeWidgetItem** row, QListWidgetItem** tile) const;

    // In-place updates, so a changed cell never needs a refill.
    void updateRow(QTreeWidgetItem* row, const QString& path) const;
    void updateTile(QListWidgetItem* tile, const QString& path) const;
    void setTilePlayed(QListWidgetItem* tile, bool played) const;
    void setRowFavorite(QTreeWidgetItem* row, bool favorite) const;

    static QString tileToolTip(const QString& path, bool missing, bool played);

private:
    void fillRow(QTreeWidgetItem* row, const QString& path, bool missing) const;
    void fillTile(QListWidgetItem* tile, const QString& path, bool missing) const;

    const Library& library_;
    QIcon songIcon_;
    QIcon favoriteIcon_;
};
