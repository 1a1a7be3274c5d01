#pragma once

#include "library/song_probe.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// Something a walk could not take in, to be told to the user: nothing below
// it is listed or removed until it can be read again.
struct ScanSkip {
    enum class Reason {
        UnreadableFolder, // cannot be listed or entered (permissions)
        UnreadableFile,   // a song file that cannot be opened for reading
        BrokenLink,       // its target is gone, or it loops
    };
    QString path;
    Reason reason = Reason::UnreadableFolder;
};

// What one walk of the group folders saw.
struct FolderWalkResult {
    struct Found {
        QString path;     // absolute
        QString category; // relative to its group folder
    };
    QStringList groups;  // the group folders that exist, absolute; the walk order of files follows them
    QList<Found> files;  // supported files in walk order
    // Cleaned folders whose content is not known: listing failed (no
    // permission), a link whose target is gone, a linked or group folder that
    // is empty (an unmounted share leaves an empty mount point). Nothing
    // below them may be taken as deleted.
    QStringList unknownDirs;
    // What the walk had to leave out, in walk order. An empty folder is not
    // among them: it is unknown above, but nothing was refused.
    QList<ScanSkip> skipped;
};

// What a walk changes in the library, found by comparing it with the records
// (see Library::compareWalk); applied on the library's thread.
struct WalkChanges {
    QList<QPair<QString, QString>> categories; // path, its new category
    QStringList gone;                          // records whose files are known to be gone
    QList<SongProbe> fresh;                    // new songs, in walk order
    QList<SongProbe> incomplete;               // records without credits whose files are there
    QList<ScanSkip> skipped;                   // what the walk could not take in
};

// Depth-first walk of group folders: each folder listed by name ignoring case,
// names starting with '.' skipped, directory links followed as the file system
// presents them, a folder already open on the current branch (by identity)
// never entered again so a link back up the tree cannot loop.
class FolderWalk {
public:
    static FolderWalkResult run(const QStringList& homes);

private:
    explicit FolderWalk(FolderWalkResult& out) : out_(out) {}
    // category: dir relative to its group folder, built from the names walked.
    void walk(const QString& dir, const QString& category, bool viaLink);

    FolderWalkResult& out_;
    QList<QPair<quint64, quint64>> open_; // device, inode of the folders on the current branch
};
