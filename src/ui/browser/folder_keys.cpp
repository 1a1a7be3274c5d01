/*
 * Turns folder-tree keys and song paths into cleaned absolute paths and decides whether a path
 * lies inside the group folders. The two pseudo-folder keys count as no path.
 */
#include "ui/browser/folder_keys.h"

#include "library/library_paths.h"

#include <QFileInfo>

bool isFavoritesFolder(const QString& key) { return key == kFavoritesFolder; }
bool isSearchResultsFolder(const QString& key) { return key == kSearchResultsFolder; }

QString normalizeAbsDir(const QString& path)
{
    // Pseudo-folder keys become empty, so callers skip them instead of treating them as relative
    // paths.
    if (path.isEmpty() || isFavoritesFolder(path) || isSearchResultsFolder(path))
        return {};
    return cleanAbsolutePath(path);
}

bool pathsReferSameFile(const QString& a, const QString& b) { return isSamePath(a, b); }

QStringList rootPrefixes(const QStringList& roots)
{
    QStringList out;
    for (const QString& root : roots) {
        const QString r = normalizeAbsDir(root);
        if (!r.isEmpty())
            out << r;
    }
    return out;
}

bool pathIsUnderPrefixes(const QString& path, const QStringList& prefixes)
{
    if (path.isEmpty())
        return false;
    // Library paths are absolute already; only relative ones need the file system.
    const QString p = path.startsWith(u'/') ? library_paths::cleaned(path) : cleanAbsolutePath(path);
    for (const QString& r : prefixes) {
        if (library_paths::isUnderCleaned(p, r == u"/" ? QString() : r))
            return true;
    }
    return false;
}

bool pathIsUnderRoots(const QString& path, const QStringList& roots)
{
    return pathIsUnderPrefixes(path, rootPrefixes(roots));
}

QString folderForTrackPath(const QString& path, const QStringList& roots)
{
    if (path.isEmpty())
        return {};
    // The song's cleaned directory; roots are tried in order and the first that holds it wins,
    // e.g. with roots [/music], /music/a/b.mp3 gives /music/a and /music/c.mp3 gives /music.
    const QString dir = cleanAbsolutePath(QFileInfo(cleanAbsolutePath(path)).path());
    for (const QString& r : rootPrefixes(roots)) {
        if (dir == r)
            return r;
        if (library_paths::isUnderCleaned(dir, r == u"/" ? QString() : r))
            return dir;
    }
    // A song outside every root gives an empty key.
    return {};
}
