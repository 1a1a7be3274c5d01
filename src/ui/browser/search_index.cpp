/*
 * Keeps one lowercase search row per song under the group folders. rebuild fills the rows and
 * clears the dirty flag, and match scans them for a substring, so a search sees the library as of
 * the last rebuild.
 */
#include "ui/browser/search_index.h"

#include "library/library.h"
#include "ui/browser/folder_keys.h"
#include "ui/tracks/track_texts.h"

#include <QDir>

void SearchIndex::rebuild(const Library& library, const QStringList& roots)
{
    rows_.clear();
    rows_.reserve(library.tracks().size());
    const QStringList prefixes = rootPrefixes(roots);
    for (const LibraryTrack& t : library.tracks()) {
        // Songs with no path, or outside every group folder, get no row.
        if (t.path.isEmpty() || !pathIsUnderPrefixes(t.path, prefixes))
            continue;
        QString hay = trackDisplayName(t.path).toLower();
        hay += u'\n';
        hay += QDir::toNativeSeparators(t.path).toLower();
        hay += u'\n';
        hay += trackKeyLabel(&t).toLower();
        hay += u'\n';
        hay += library.creditsText(t.path).toLower();
        rows_.append(SearchIndexRow{t.path, t.practiceDay, hay});
    }
    dirty_ = false;
}

QStringList SearchIndex::match(const QString& text, const QDate& today) const
{
    const QString needle = text.trimmed().toLower();
    // Newlines only separate the fields of a row, so a needle holding one could match across two
    // fields; it gets no results instead.
    if (needle.isEmpty() || needle.contains(u'\n'))
        return {};
    // This one word also matches songs whose practice day equals the date passed in. Results keep
    // library order.
    const bool practisedToday = needle == QStringLiteral("今天");
    QStringList out;
    for (const SearchIndexRow& row : rows_) {
        if (row.haystack.contains(needle) || (practisedToday && row.practiceDay == today))
            out << row.path;
    }
    return out;
}
