#include "library/library_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace library_paths {

QString cleaned(const QString& path) { return QDir::fromNativeSeparators(QDir::cleanPath(path)); }

QString cleanedDir(const QString& dir)
{
    QString d = cleaned(dir);
    if (d.endsWith(u'/'))
        d.chop(1);
    return d;
}

bool isUnderCleaned(const QString& file, const QString& dir)
{
    if (file.size() == dir.size())
        return file == dir;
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
    if (f.size() <= g.size() || !isUnderCleaned(f, g))
        return {};
    const QString rest = f.mid(g.size() + 1);
    const qsizetype slash = rest.lastIndexOf(u'/');
    return slash < 0 ? QString() : rest.left(slash);
}
