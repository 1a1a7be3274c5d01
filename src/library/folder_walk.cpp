#include "library/folder_walk.h"

#include "library/library_paths.h"
#include "library/library_track.h"
#include "library/native_names.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    const QByteArray native = nativePath(dir);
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

    // Listed by bytes: a name that is not UTF-8 is a song like any other.
    bool listed = false;
    const QList<NativeEntry> entries = listFolder(dir, &listed);
    const bool empty = std::all_of(entries.cbegin(), entries.cend(), [](const NativeEntry& e) { return e.name.startsWith(u'.'); });
    if (empty && viaLink)
        out_.unknownDirs << library_paths::cleanedDir(dir);
    const QString prefix = dir.endsWith(u'/') ? dir : dir + u'/';
    for (const NativeEntry& e : entries) {
        const QString& name = e.name;
        if (name.startsWith(u'.'))
            continue;
        const QString path = prefix + name;
        if (e.kind == NativeEntry::Kind::File) {
            if (isSupportedAudioPath(path))
                out_.files.append({path, category});
        } else if (e.kind == NativeEntry::Kind::Dir) {
            walk(path, category.isEmpty() ? name : category + u'/' + name, e.isLink);
        } else if (e.kind == NativeEntry::Kind::BrokenLink) {
            // Broken link: perhaps a drive that is not mounted now.
            out_.unknownDirs << library_paths::cleanedDir(path);
        }
    }
    open_.removeLast();
}
