/*
 * Serves one song tile from the library, answering every role the tile delegate paints from at
 * each data() call. Only the played flag and the missing flag are kept on the item. setData
 * updates those two members so that later reads through data(), which answers from them, see the
 * new values.
 */
#include "ui/tracks/track_tile_item.h"

#include "library/library.h"
#include "library/native_names.h"
#include "ui/tracks/track_items.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"

#include <QFileInfo>

TrackTileItem::TrackTileItem(const Library& library, const QString& path, bool played)
    : QListWidgetItem(nullptr, UserType), library_(library), path_(path), played_(played)
{
}

// Same tri-state cache as the list row. Setting the missing role replaces it without checking the
// file.
bool TrackTileItem::missing() const
{
    if (missing_ < 0)
        missing_ = nativeExists(path_) ? 0 : 1;
    return missing_ == 1;
}

QVariant TrackTileItem::data(int role) const
{
    switch (role) {
    case kTrackRolePath: return path_;
    case kTrackRoleKey: return trackKeyLabel(library_.trackByPath(path_));
    case kTrackRoleDuration: return trackDurationCell(library_, path_);
    case kTrackRoleFavorite: {
        const LibraryTrack* track = library_.trackByPath(path_);
        return track && track->favorite;
    }
    // Unplayable songs report as missing so the delegate dims them the same way.
    case kTrackRoleMissing: return missing() || library_.songFault(path_) == SongFault::Unplayable;
    case kTrackRoleName: return trackDisplayName(path_);
    case kTrackRolePlayed: return played_;
    case Qt::SizeHintRole: return kTrackTileSize;
    // A missing file gets no fault line and falls back to the shared tile text. Otherwise a fault
    // line goes above the path, and a sound song gets the path or the played hint.
    case Qt::ToolTipRole: {
        const QString fault = missing() ? QString() : trackFaultText(library_, path_);
        return fault.isEmpty() ? TrackItems::tileToolTip(path_, missing(), played_) : fault + u'\n' + path_;
    }
    default: return QListWidgetItem::data(role);
    }
}

// The played and missing roles must update their members, because data() answers those roles from
// the members and not from the base item's store.
void TrackTileItem::setData(int role, const QVariant& value)
{
    if (role == kTrackRolePlayed)
        played_ = value.toBool();
    else if (role == kTrackRoleMissing)
        missing_ = value.toBool() ? 1 : 0;
    // The base tells the view; roles answered above ignore the stored copy.
    QListWidgetItem::setData(role, value);
}
