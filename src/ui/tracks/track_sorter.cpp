#include "ui/tracks/track_sorter.h"

#include "key/key_id.h"
#include "library/library.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"

#include <QCollator>

#include <algorithm>
#include <vector>

namespace {

struct SortEntry {
    QString path;
    qint64 duration = 0; // or the practice time, for that column
    QCollatorSortKey key;
};

// An estimate, sure or not, sorts with the same key chosen by hand.
QString keySortText(const LibraryTrack* track)
{
    return trackKeyIsEstimate(track) ? keyDisplayName(track->detectedKey) : trackKeyLabel(track);
}

} // namespace

QStringList sortTrackPaths(const QStringList& paths, const Library& library, int column, int order)
{
    if (column < kColumnName || column > kColumnPractice)
        column = kColumnName;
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
        // An estimate sorts with the same key chosen by hand.
        case kColumnKey: text = keySortText(track); break;
        case kColumnDuration: duration = track ? std::max<qint64>(0, track->durationMs) : 0; break;
        case kColumnPractice: duration = track ? track->practiceMs : 0; break;
        case kColumnCredits: text = library.creditsText(path); break;
        default: text = trackDisplayName(path); break;
        }
        entries.push_back(SortEntry{path, duration, collator.sortKey(text)});
    }
    std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        int c = 0;
        if (column == kColumnDuration || column == kColumnPractice)
            c = a.duration < b.duration ? -1 : (a.duration > b.duration ? 1 : 0);
        else
            c = a.key.compare(b.key);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.path < b.path;
    });
    QStringList out;
    out.reserve(qsizetype(entries.size()));
    for (SortEntry& e : entries)
        out << std::move(e.path);
    return out;
}

QList<int> insertSortedTrackPaths(QStringList& sorted, const QStringList& paths, const Library& library, int column,
                                  int order)
{
    if (column < kColumnName || column > kColumnPractice)
        column = kColumnName;
    const bool ascending = order == 0;
    QCollator collator;
    auto textOf = [&](const QString& path) {
        switch (column) {
        case kColumnKey: return keySortText(library.trackByPath(path));
        case kColumnCredits: return library.creditsText(path);
        default: return trackDisplayName(path);
        }
    };
    auto durationOf = [&](const QString& path) {
        const LibraryTrack* track = library.trackByPath(path);
        if (column == kColumnPractice)
            return track ? track->practiceMs : 0;
        return track ? std::max<qint64>(0, track->durationMs) : 0;
    };
    // The same order as the sort above; a few comparisons per song, each
    // computing its keys, instead of keys for every song shown.
    auto less = [&](const QString& a, const QString& b) {
        int c = 0;
        if (column == kColumnDuration || column == kColumnPractice) {
            const qint64 da = durationOf(a), db = durationOf(b);
            c = da < db ? -1 : (da > db ? 1 : 0);
        } else {
            c = collator.compare(textOf(a), textOf(b));
        }
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a < b;
    };
    QList<int> rows;
    rows.reserve(paths.size());
    qsizetype from = 0;
    for (const QString& path : sortTrackPaths(paths, library, column, order)) {
        const auto at = std::upper_bound(sorted.cbegin() + from, sorted.cend(), path, less) - sorted.cbegin();
        sorted.insert(at, path);
        rows << int(at);
        from = at + 1;
    }
    return rows;
}
