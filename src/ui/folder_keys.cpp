/*
 * Turns paths into cleaned absolute form and answers whether a path lies inside one of the group
 * folders. The two special folder keys (favourites and search results) are never treated as
 * directories: normalizeAbsDir returns empty for them and rootPrefixes drops empty results, so
 * they never match anything. Callers that test many paths against the same roots can build the
 * prefixes once with rootPrefixes and reuse them with pathIsUnderPrefixes.
 */
#include "ui/folder_keys.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString cleanAbs(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

QString rootPrefix(const QString& root)
{
    QString r = normalizeAbsDir(root);
    // Trims trailing slashes but keeps a lone "/", so the file-system root stays a usable prefix.
    while (r.size() > 1 && r.endsWith(u'/'))
        r.chop(1);
    return r;
}

bool isUnder(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    if (root == QStringLiteral("/"))
        return path.startsWith(u'/');
    // The separator check keeps siblings apart: with root /music, /music2/a fails because the
    // character after the prefix is '2', while /music/a passes.
    return path.size() > root.size() && path.startsWith(root) && path.at(root.size()) == u'/';
}

} // namespace

bool isFavoritesFolder(const QString& key) { return key == kFavoritesFolder; }
bool isSearchResultsFolder(const QString& key) { return key == kSearchResultsFolder; }

QString normalizeAbsDir(const QString& path)
{
    if (path.isEmpty() || isFavoritesFolder(path) || isSearchResultsFolder(path))
        return {};
    return cleanAbs(path);
}

bool pathsReferSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // Equal strings skip the file-system lookup; otherwise both are made absolute and cleaned, so
    // a/../b and b compare equal, while symlinks are not resolved.
    return a == b || cleanAbs(a) == cleanAbs(b);
}

QStringList rootPrefixes(const QStringList& roots)
{
    QStringList out;
    for (const QString& root : roots) {
        const QString r = rootPrefix(root);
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
    const QString p = path.startsWith(u'/') ? QDir::cleanPath(path) : cleanAbs(path);
    for (const QString& r : prefixes) {
        if (isUnder(p, r))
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
    // The song's directory, not the song: /music/live/a.mp3 under root /music gives /music/live,
    // and a song directly in /music gives /music.
    const QString dir = QDir::cleanPath(QFileInfo(cleanAbs(path)).absolutePath());
    for (const QString& root : roots) {
        const QString r = rootPrefix(root);
        if (r.isEmpty())
            continue;
        if (dir == r)
            return r;
        if (isUnder(dir, r))
            return dir;
    }
    // A song outside every root belongs to no folder and gets the empty key.
    return {};
}
