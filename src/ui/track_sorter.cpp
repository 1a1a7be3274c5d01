/*
 * Sorts song paths by one list column. Each path gets one entry with its duration or a collator
 * sort key built once from the column's text, and std::sort compares those. Ties fall back to the
 * path in ascending order whichever way the sort runs, so songs with equal keys keep a fixed
 * order.
 */
#include "ui/track_sorter.h"

#include "library/library.h"
#include "ui/track_roles.h"
#include "ui/track_texts.h"

#include <QCollator>

#include <algorithm>
#include <vector>

namespace {

struct SortEntry {
    QString path;
    qint64 duration = 0;
    QCollatorSortKey key;
};

} // namespace

QStringList sortTrackPaths(const QStringList& paths, const Library& library, int column, int order)
{
    // A column outside name..credits falls back to the name.
    if (column < kColumnName || column > kColumnCredits)
        column = kColumnName;
    // 0 sorts ascending; any other value sorts descending.
    const bool ascending = order == 0;
    // Sort keys are computed once per song: comparing them is a byte compare,
    // where a locale-aware compare per pair costs microseconds.
    QCollator collator;
    std::vector<SortEntry> entries;
    entries.reserve(size_t(paths.size()));
    for (const QString& path : paths) {
        const LibraryTrack* track = library.trackByPath(path);
        QString text;
        qint64 duration = 0;
        switch (column) {
        case kColumnKey: text = trackKeyLabel(track); break;
        // A missing record or a negative duration counts as 0; duration entries carry the key of
        // an empty text, which is never compared.
        case kColumnDuration: duration = track ? std::max<qint64>(0, track->durationMs) : 0; break;
        case kColumnCredits: text = library.creditsText(path); break;
        default: text = trackDisplayName(path); break;
        }
        entries.push_back(SortEntry{path, duration, collator.sortKey(text)});
    }
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        int c = 0;
        if (column == kColumnDuration)
            c = a.duration < b.duration ? -1 : (a.duration > b.duration ? 1 : 0);
        else
            c = a.key.compare(b.key);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        // Equal keys order by path ascending in both directions: two 3:00 songs keep the same
        // order when descending too.
        return a.path < b.path;
    });
    QStringList out;
    out.reserve(qsizetype(entries.size()));
    // Paths are moved out, as the entries are not used again.
    for (SortEntry& e : entries)
        out << std::move(e.path);
    return out;
}
