#include "library/folder_walk.h"

#include "library/library_paths.h"
#include "library/library_track.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

FolderWalkResult FolderWalk::run(const QStringList& homes)
{
    FolderWalkResult out;
    for (const QString& home : homes) {
        if (home.isEmpty())
            continue;
        const QString abs = QFileInfo(home).absoluteFilePath();
        if (abs.isEmpty() || !QFileInfo(abs).isDir())
            continue;
        out.groups << abs;
        const qsizetype before = out.files.size();
        FolderWalk(out).walk(abs, QString(), true);
        if (out.files.size() == before)
            out.unknownDirs << library_paths::cleanedDir(abs);
    }
    return out;
}

void FolderWalk::walk(const QString& dir, const QString& category, bool viaLink)
{
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    DIR* handle = ::stat(native.constData(), &st) == 0 ? ::opendir(native.constData()) : nullptr;
    if (!handle) {
        out_.unknownDirs << library_paths::cleanedDir(dir);
        return;
    }
    ::closedir(handle);
    const QPair<quint64, quint64> id{quint64(st.st_dev), quint64(st.st_ino)};
    if (open_.contains(id))
        return;
    open_.append(id);

    const QFileInfoList entries = QDir(dir).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::System, QDir::Name | QDir::IgnoreCase);
    if (entries.isEmpty() && viaLink)
        out_.unknownDirs << library_paths::cleanedDir(dir);
    for (const QFileInfo& e : entries) {
        const QString name = e.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (e.isFile()) {
            const QString path = e.absoluteFilePath();
            if (isSupportedAudioPath(path))
                out_.files.append({path, category});
        } else if (e.isDir()) {
            walk(e.absoluteFilePath(), category.isEmpty() ? name : category + u'/' + name, e.isSymLink());
        } else if (e.isSymLink()) {
            // Broken link: perhaps a drive that is not mounted now.
            out_.unknownDirs << library_paths::cleanedDir(e.absoluteFilePath());
        }
    }
    open_.removeLast();
}
