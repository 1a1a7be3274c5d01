/*
 * Serves one song-list row entirely from the library: each role and column is worked out on every
 * data() call from the stored path. The only cached value is whether the file exists. Missing
 * files and unplayable songs turn every column grey, and a truncated song colours only its
 * duration. The key column also answers the estimate role that the list delegate uses to pick its
 * pen.
 */
#include "ui/tracks/track_row_item.h"

#include "library/library.h"
#include "library/native_names.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"

#include <QFileInfo>

TrackRowItem::TrackRowItem(const Library& library, const QString& path, const QIcon& songIcon,
                           const QIcon& favoriteIcon)
    : QTreeWidgetItem(UserType), library_(library), path_(path), songIcon_(songIcon), favoriteIcon_(favoriteIcon)
{
}

// missing_ is tri-state: -1 not yet checked, 0 present, 1 gone. The first call does one existence
// check, and later calls reuse the result until forgetMissing().
bool TrackRowItem::missing() const
{
    if (missing_ < 0)
        missing_ = nativeExists(path_) ? 0 : 1;
    return missing_ == 1;
}

QVariant TrackRowItem::data(int column, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        // track may be null for a path with no record. The key and practice helpers accept that
        // and fall back to their empty forms.
        const LibraryTrack* track = library_.trackByPath(path_);
        switch (column) {
        case kColumnName: return trackDisplayName(path_);
        case kColumnKey: return trackKeyLabel(track);
        case kColumnDuration: return trackDurationCell(library_, path_);
        case kColumnCredits: {
            const QString credits = library_.creditsText(path_);
            // An em dash stands in for empty credits so the cell does not look unfilled.
            return credits.isEmpty() ? QStringLiteral("—") : credits;
        }
        case kColumnPractice: return trackPracticeText(track ? track->practiceMs : 0);
        default: break;
        }
        break;
    }
    case Qt::DecorationRole:
        if (column == kColumnName) {
            const LibraryTrack* track = library_.trackByPath(path_);
            return track && track->favorite ? favoriteIcon_ : songIcon_;
        }
        break;
    // For the name column, a missing file skips the fault check entirely. A damaged song's fault
    // line goes above the path.
    case Qt::ToolTipRole:
        if (column == kColumnName) {
            if (missing())
                return QStringLiteral("文件不存在\n") + path_;
            const QString fault = trackFaultText(library_, path_);
            return fault.isEmpty() ? path_ : fault + u'\n' + path_;
        }
        if (column == kColumnDuration) {
            const QString fault = trackFaultText(library_, path_);
            if (!fault.isEmpty())
                return fault;
        }
        if (column == kColumnCredits)
            return library_.creditsText(path_);
        if (column == kColumnKey && trackKeyIsUncertain(library_.trackByPath(path_)))
            return QStringLiteral("自动识别，可能不准");
        if (column == kColumnPractice) {
            const LibraryTrack* track = library_.trackByPath(path_);
            if (track && track->practiceDay.isValid())
                return QStringLiteral("上次练习 %1").arg(track->practiceDay.toString(QStringLiteral("yyyy-MM-dd")));
        }
        break;
    case Qt::ForegroundRole:
        // Grey is checked first, so a missing file that is also truncated shows grey and not the
        // damaged colour.
        if (column >= kColumnName && column <= kColumnPractice &&
            (missing() || library_.songFault(path_) == SongFault::Unplayable))
            return kMissingTrackGrey;
        if (column == kColumnDuration && library_.songFault(path_) == SongFault::Truncated)
            return kDamagedTrackColor;
        break;
    case Qt::TextAlignmentRole:
        if (column == kColumnDuration || column == kColumnPractice)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        break;
    // The path is answered only on the name column. Other columns fall through to the base item's
    // stored data.
    case kTrackRolePath:
        if (column == kColumnName)
            return path_;
        break;
    // Only the key column reports the estimate, which is the only cell the delegate dims for it.
    case kTrackRoleEstimate:
        if (column == kColumnKey)
            return trackKeyIsEstimate(library_.trackByPath(path_));
        break;
    default: break;
    }
    // Roles and columns not handled above, and any display column outside the five, go to the base
    // item's stored values.
    return QTreeWidgetItem::data(column, role);
}
