/*
 * Path tests for library records, kept to exact, case-sensitive comparisons. The public functions
 * make both arguments absolute and cleaned through cleanAbsolutePath before comparing, while the
 * library_paths forms take cleaned input and skip that work in loops over many records. cleaned
 * first tries a plain character scan and only calls QDir::cleanPath when the path is not already
 * clean; isUnderCleaned is the prefix test shared by isPathUnder and categoryInFolder.
 */
#include "library/library_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace library_paths {

namespace {

// An absolute path with no empty, "." or ".." segment and no trailing '/':
// what the library holds. Cleaning it would give it back unchanged.
bool isCleanAbsolute(const QString& path)
{
    // An empty path counts as clean, and any other path that does not start with '/' does not.
    const qsizetype n = path.size();
    if (n == 0 || path.front() != u'/')
        return n == 0;
    if (n > 1 && path.back() == u'/')
        return false;
    const QChar* d = path.constData();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (d[i] != u'/')
            continue;
        const QChar next = d[i + 1];
        if (next == u'/')
            return false;
        // A "." or ".." segment ends at the string's end or at a '/': "/a/./b" and "/a/.." fail,
        // while "/a/.hidden" and "/a/..x" pass.
        if (next == u'.') {
            const qsizetype after = i + 2 < n && d[i + 2] == u'.' ? i + 3 : i + 2;
            if (after == n || d[after] == u'/')
                return false;
        }
    }
    return true;
}

} // namespace

QString cleaned(const QString& path)
{
    if (isCleanAbsolute(path))
        return path; // shares the data: no copy for the library's own paths
    return QDir::fromNativeSeparators(QDir::cleanPath(path));
}

QString cleanedDir(const QString& dir)
{
    QString d = cleaned(dir);
    // For the root, "/" becomes empty, and isUnderCleaned treats an empty dir as a prefix of every
    // absolute path.
    if (d.endsWith(u'/'))
        d.chop(1);
    return d;
}

bool isUnderCleaned(const QString& file, const QString& dir)
{
    if (file.size() == dir.size())
        return file == dir;
    // The '/' test keeps "/x/Musical/a" from counting as under "/x/Music", and it runs before the
    // longer startsWith comparison.
    return file.size() > dir.size() && file.at(dir.size()) == u'/' && file.startsWith(dir);
}

} // namespace library_paths

using namespace library_paths;

QString cleanAbsolutePath(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString p = cleaned(QFileInfo(path).absoluteFilePath());
    if (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

bool isSamePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return cleanAbsolutePath(a) == cleanAbsolutePath(b);
}

bool isSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {};
    struct stat sb {};
    // stat follows links, so a link and its target compare equal; if either file cannot be
    // stat'ed, the comparison falls back to the cleaned paths.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return isSamePath(a, b);
}

bool isPathUnder(const QString& file, const QString& dir)
{
    if (file.isEmpty() || dir.isEmpty())
        return false;
    QString d = cleanAbsolutePath(dir);
    if (d == u"/")
        d.clear(); // everything is under the root
    return isUnderCleaned(cleanAbsolutePath(file), d);
}

QString categoryInFolder(const QString& file, const QString& group)
{
    const QString f = cleaned(file);
    const QString g = cleanedDir(group);
    // A file equal to the group folder fails the size test. Example: group "/m" and file
    // "/m/Rock/Live/a.mp3" give rest "Rock/Live/a.mp3", last '/' at 9, result "Rock/Live".
    if (f.size() <= g.size() || !isUnderCleaned(f, g))
        return {};
    const QString rest = f.mid(g.size() + 1);
    const qsizetype slash = rest.lastIndexOf(u'/');
    return slash < 0 ? QString() : rest.left(slash);
}
