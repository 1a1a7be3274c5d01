/*
 * Plain file helpers for importing and managing songs: name filters, name checks, free destination
 * names, a recursive audio search, and copy and move that replace the target in place.
 * FolderWalker gathers the audio for collectAudioFiles and keys folders by device and inode, so a
 * loop of links ends. copyFileOverwrite writes through a uniquely named hidden temporary file
 * beside the target and renames it over the target. moveFileOverwrite falls back to that copy when
 * a plain rename fails.
 */
#include "ui/files/file_names.h"

#include "library/library_paths.h"
#include "library/library_track.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <cstdio>
#include <sys/stat.h>

namespace {

// Folders by device and inode, so a link back to an ancestor is walked once.
struct FolderWalker {
    // visited holds the (st_dev, st_ino) of each folder entered; seen holds the absolute paths
    // already in out, so only the first occurrence is kept.
    QSet<QPair<quint64, quint64>> visited;
    QSet<QString> seen;
    QStringList out;

    // stat follows links, so a link and the folder it names give the same id. A folder that stat
    // cannot read counts as already visited and is skipped.
    bool firstVisit(const QString& dir)
    {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0)
            return false;
        const QPair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
        if (visited.contains(id))
            return false;
        visited.insert(id);
        return true;
    }

    void addFile(const QString& path)
    {
        const QString abs = cleanAbsolutePath(path);
        if (!isSupportedAudioPath(abs) || seen.contains(abs))
            return;
        seen.insert(abs);
        out << abs;
    }

    void walk(const QString& dir)
    {
        if (!firstVisit(dir))
            return;
        const QDir d(dir);
        // QDir::Files without QDir::Hidden leaves hidden entries out. A folder's own files come
        // first in name order, then its subfolders, so out lists a folder's songs before those of
        // its subfolders.
        const QFileInfoList files = d.entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& f : files)
            addFile(f.absoluteFilePath());
        const QFileInfoList dirs = d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& sub : dirs)
            walk(sub.absoluteFilePath());
    }
};

// A name beside dest that no other file holds.
QString temporaryBeside(const QString& dest)
{
    // For example "/m/a.mp3" gives "/m/.a.mp3.", then 12 characters of a fresh UUID, then ".part".
    // It sits in the same folder, so the later rename stays on one file system, and the leading
    // dot hides it from the walker.
    const QFileInfo info(dest);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
           QUuid::createUuid().toString(QUuid::Id128).left(12) + QStringLiteral(".part");
}

} // namespace

QStringList audioFilter()
{
    return {QStringLiteral("音频与视频 (*.mp3 *.wav *.flac *.aac *.m4a *.m4b *.m4r *.ogg *.opus *.wma *.aiff *.aif "
                           "*.amr *.awb *.ac3 *.dts *.ape *.tta *.wv *.dsf *.mka *.mp4 *.m4v *.mov *.mkv *.webm *.avi "
                           "*.wmv *.asf *.flv *.ts *.m2ts *.mpg *.mpeg *.vob *.3gp *.rmvb *.rm)"),
            QStringLiteral("所有文件 (*.*)")};
}

QString saveFilterForAudio(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("wav"))
        return QStringLiteral("WAV (*.wav)");
    if (suffix == QLatin1String("flac"))
        return QStringLiteral("FLAC (*.flac)");
    return QStringLiteral("MP3 (*.mp3)");
}

QString sanitizeAudioName(const QString& name)
{
    const QString t = name.trimmed();
    if (t.isEmpty() || t.startsWith(u'.') || t.contains(u'/') || t.contains(u'\\') || t == QLatin1String(".") ||
        t == QLatin1String(".."))
        return {};
    return t;
}

QString audioStem(const QString& name)
{
    const QString t = name.trimmed();
    if (!isSupportedAudioPath(t))
        return t;
    const qsizetype dot = t.lastIndexOf(u'.');
    // dot > 0 keeps a name that is only an extension, such as ".mp3", whole.
    return dot > 0 ? t.left(dot) : t;
}

QString sanitizeFolderName(const QString& name)
{
    const QString t = name.trimmed();
    // The tree leaves hidden names out ("." and ".." among them): such a folder would vanish at once.
    if (t.isEmpty() || t.startsWith(u'.') || t.contains(u'/') || t.contains(u'\\'))
        return {};
    return t;
}

QString uniqueDestName(const QString& dir, const QString& fileName)
{
    QString candidate = dir + u'/' + fileName;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // For example, if "a.mp3" is taken the loop tries "a (1).mp3", then "a (2).mp3"; "README"
    // becomes "README (1)". A dangling link counts as taken.
    const QString base = dot > 0 ? fileName.left(dot) : fileName;
    const QString suffix = dot > 0 ? fileName.mid(dot + 1) : QString();
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = dir + u'/' + base + QStringLiteral(" (%1)").arg(n);
        if (!suffix.isEmpty())
            candidate += u'.' + suffix;
    }
    return QDir::cleanPath(candidate);
}

QStringList collectAudioFiles(const QStringList& paths)
{
    FolderWalker walker;
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        const QFileInfo info(p);
        // Folders are cleaned before the walk; files are cleaned inside addFile; empty entries are
        // skipped.
        if (info.isDir())
            walker.walk(cleanAbsolutePath(p));
        else if (info.isFile())
            walker.addFile(p);
    }
    return walker.out;
}

bool copyFileOverwrite(const QString& src, const QString& dest)
{
    if (src.isEmpty() || dest.isEmpty() || isSameFile(src, dest) || !QFileInfo(src).isFile())
        return false;
    // A real folder at dest is refused, while a link to a folder is replaced as a link.
    if (QFileInfo(dest).isDir() && !QFileInfo(dest).isSymLink())
        return false;
    const QString temp = temporaryBeside(dest);
    if (!QFile::copy(src, temp)) {
        // Removes whatever part of the temporary file the failed copy left.
        QFile::remove(temp);
        return false;
    }
    // rename(2) replaces dest in one step; QFile::rename refuses an existing target.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(dest).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool moveFileOverwrite(const QString& src, const QString& dest, bool* sourceLeft)
{
    if (sourceLeft)
        *sourceLeft = false;
    if (src.isEmpty() || dest.isEmpty() || isSameFile(src, dest) || !QFileInfo(src).isFile())
        return false;
    if (QFileInfo(dest).isDir() && !QFileInfo(dest).isSymLink())
        return false;
    // A rename moves the file in one step but fails across file systems, which leaves the
    // copy-then-remove path.
    if (std::rename(QFile::encodeName(src).constData(), QFile::encodeName(dest).constData()) == 0)
        return true;
    if (!copyFileOverwrite(src, dest))
        return false;
    // A source that could not be removed still counts as a successful move; only sourceLeft
    // reports it.
    if (!QFile::remove(src) && sourceLeft)
        *sourceLeft = true;
    return true;
}

QString formatFileSize(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("—");
    // For example 204800 bytes is 0.195 MiB, shown as "0.20 MB". 50000 bytes is 0.048 MiB, shown
    // as 49 KB; 104857 bytes falls just under a tenth and shows as 102 KB.
    const double mb = double(bytes) / 1048576.0;
    if (mb >= 0.1)
        return QString::number(mb, 'f', 2) + QStringLiteral(" MB");
    return QString::number(qRound64(double(bytes) / 1024.0)) + QStringLiteral(" KB");
}
