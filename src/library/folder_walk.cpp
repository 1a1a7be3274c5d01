#include "library/folder_walk.h"

#include "library/library_paths.h"
#include "library/library_track.h"
#include "library/native_names.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tried rather than computed from the modes: ACLs and root's rights decide too.
bool readable(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno != EACCES && errno != EPERM; // gone or busy: left to the probe as before
    ::close(fd);
    return true;
}

} // namespace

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
        // Gone while walked is not a refusal.
        if (errno != ENOENT)
            out_.skipped.append({dir, ScanSkip::Reason::UnreadableFolder});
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
    int hidden = 0;
    const QList<NativeEntry> entries = listFolder(dir, &listed, &hidden);
    if (!listed || hidden > 0) {
        // Names listed but not to be looked at: the folder cannot be entered.
        out_.skipped.append({dir, ScanSkip::Reason::UnreadableFolder});
        out_.unknownDirs << library_paths::cleanedDir(dir);
    }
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
            if (!isSupportedAudioPath(path))
                continue;
            // A song that cannot be read gets no record; one it has keeps it,
            // for the file is still there.
            if (readable(path))
                out_.files.append({path, category});
            else
                out_.skipped.append({path, ScanSkip::Reason::UnreadableFile});
        } else if (e.kind == NativeEntry::Kind::Dir) {
            walk(path, category.isEmpty() ? name : category + u'/' + name, e.isLink);
        } else if (e.kind == NativeEntry::Kind::BrokenLink) {
            // Broken link: perhaps a drive that is not mounted now.
            out_.skipped.append({path, ScanSkip::Reason::BrokenLink});
            out_.unknownDirs << library_paths::cleanedDir(path);
        }
    }
    open_.removeLast();
}
