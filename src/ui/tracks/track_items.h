#pragma once

#include <QIcon>
#include <QString>

class Library;
class QListWidgetItem;
class QTreeWidgetItem;

// Builds the list row and the tile of one song. Both answer kTrackRolePath
// and read their texts from the library record when the view asks; the tile
// answers every role its delegate paints from.
class TrackItems {
public:
    TrackItems(const Library& library, QIcon songIcon, QIcon favoriteIcon);

    void build(const QString& path, QTreeWidgetItem** row, QListWidgetItem** tile) const;

    // In-place updates, so a changed cell never needs a refill.
    void updateRow(QTreeWidgetItem* row, const QString& path) const;
    void updateTile(QListWidgetItem* tile, const QString& path) const;
    void setTilePlayed(QListWidgetItem* tile, bool played) const;
    void setRowFavorite(QTreeWidgetItem* row, bool favorite) const;

    static QString tileToolTip(const QString& path, bool missing, bool played);

private:
    const Library& library_;
    QIcon songIcon_;
    QIcon favoriteIcon_;
};
