#pragma once

#include "library/library_track.h"
#include "library/library_tracks_view.h"
#include "library/library_writer.h"
#include "library/song_probe.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct FolderWalkResult;
struct WalkChanges;

// What load() found, for the window to tell the user.
struct LibraryLoadReport {
    // Damaged: cut short or not valid text; what could be read was kept and
    // the file moved aside. Unreadable: left in place and never written over.
    enum class Kind { Fine, Damaged, Unreadable };
    Kind kind = Kind::Fine;
    QString file;           // library.json
    QString asideCopy;      // where the damaged file went; empty when it could not be moved
    QString error;          // why the file could not be read, or moved aside
    int recoveredSongs = 0; // records read from a damaged file
};

// The song library behind the browser, kept in library.json. GUI thread only.
// Pointers and references handed out stay valid until the next change.
// Each record sits behind a shared pointer and is never changed in place: a
// change replaces the one pointer, so the writer's snapshot of the list and
// the GUI thread's next change cost a copy of pointers, not of records.
//
// A change marks the library dirty; a writer thread rewrites the whole file
// (atomically) a moment later, coalescing bursts. save(), load() and the
// destructor write what is pending before they return.
class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The file in the application's data directory (created when missing).
    QString filePath() const;
    // True for a missing file (empty library) or a file read. False for a
    // damaged file (the records that could be read are kept, the file is
    // moved aside at once and the rest written anew) and for a file that
    // cannot be read (the library stays empty and the file is never written
    // over this session). loadReport() says which.
    // Reads no audio file: records without a length or credits are listed by
    // incompleteSongs() for a worker to probe (LibraryScanner).
    bool load();
    // Writes the library now, atomically (the previous file stays intact when
    // writing fails), and returns whether the file is current.
    bool save();
    // Writes pending changes, if any; true when the file is current.
    bool flush();
    const LibraryLoadReport& loadReport() const { return loadReport_; }
    // Why the last write failed; empty while saving works.
    QString saveError() const { return writer_.lastError(); }
    bool hasUnsavedChanges() const { return writer_.hasPendingChanges(); }
    // Any thread (see LibraryWriter::setResultObserver); empty clears it.
    void setSaveObserver(LibraryWriter::ResultObserver observer) { writer_.setResultObserver(std::move(observer)); }
    // Writes the whole library to another file, atomically (the user's way out
    // when the library's own file cannot be written).
    bool saveCopyTo(const QString& path, QString* error) const;
    // Times the file was written (benchmarks).
    int writeCount() const { return writer_.writeCount(); }

    LibraryTracksView tracks() const { return LibraryTracksView(tracks_); }
    const QList<LibraryTag>& tags() const { return tags_; }

    const LibraryTrack* trackByPath(const QString& path) const;
    TrackPlayback trackPlayback(const QString& path) const;
    QString effectiveKey(const QString& path) const;
    QString creditsText(const QString& path) const;
    QString videoPathFor(const QString& path) const;
    QStringList favoritePaths() const;
    QStringList pathsUnderDir(const QString& absDir) const;
    QStringList pathsInFolder(const QString& folder) const;
    QStringList firstLevelFolders() const;
    QStringList filteredPaths(const QString& tagId) const;
    QStringList tagNamesForPath(const QString& path) const;
    QStringList pathsNeedingKeyDetection() const;
    bool hasTagName(const QString& name, const QString& exceptId = QString()) const;

    int addTracks(const QStringList& paths, const QString& extraTagId = QString());
    // A song opened from outside the library: known (key, tempo, marks) for
    // this run, never written to library.json. False when already known.
    bool addSessionTrack(const QString& path);
    // The whole scan on the calling thread, probing new songs (and records
    // loaded without credits) one after another. The window uses
    // LibraryScanner, which probes on a worker.
    int syncFromHomes(const QStringList& homePaths);
    int syncFromHome(const QString& homePath);

    // The parts of a scan, for LibraryScanner. compareWalk reads only its
    // arguments (records are never changed in place), so a worker can run it
    // on a snapshot of tracks(): new songs, changed categories, and records
    // to prune (the file known to be gone, no folder on its way unlisted,
    // under a group folder that yielded files). applyWalkChanges applies that
    // to the records as they are now and returns the new songs still to be
    // probed; changes counts what it changed. applyWalk does both at once.
    static WalkChanges compareWalk(const FolderWalkResult& walk, const LibraryTracksView::List& records);
    QList<SongProbe> applyWalkChanges(const WalkChanges& walk, int* changes);
    QList<SongProbe> applyWalk(const FolderWalkResult& walk, int* changes);
    // Records loaded without a length or without credits. creditsOnly: only
    // records whose credits were never read and whose file is there (what a
    // scan completes; a length that cannot be read would be retried forever).
    // The static form reads only its arguments (any thread).
    QList<SongProbe> incompleteSongs(bool creditsOnly = false) const;
    static QList<SongProbe> incompleteSongs(const LibraryTracksView::List& records, bool creditsOnly);
    // Stores probed songs: new ones are appended (unless a record appeared
    // meanwhile), loaded ones completed. Returns the paths added or changed.
    QStringList applyProbes(const QList<SongProbe>& probes);
    bool removeTrackByPath(const QString& path);
    bool repath(const QString& oldPath, const QString& newPath);
    void clearTracks();
    bool setDetectedKey(const QString& path, const QString& keyId, bool uncertain, const QString& alternative = {});
    bool setUserKey(const QString& path, const QString& keyId);
    bool setDurationMs(const QString& path, qint64 ms);
    // Known for this run only, never written: a song found unplayable or cut short.
    SongFault songFault(const QString& path) const { return faults_.value(path, SongFault::None); }
    // True when it changed.
    bool setSongFault(const QString& path, SongFault fault);
    bool setFavorite(const QString& path, bool on);
    bool setPlayed(const QString& path, bool on);
    int clearPlayed(const QStringList& paths);
    bool setVideoPath(const QString& path, const QString& videoPath);
    bool setTrackPlayback(const QString& path, const TrackPlayback& playback);
    // Clamped to -50..50; nullopt forgets it.
    bool setTuningCents(const QString& path, std::optional<int> cents);
    // The song's own fine tuning; unset plays it as recorded.
    bool setPitchCents(const QString& path, std::optional<int> cents);
    bool setTrackTagIds(const QString& path, const QStringList& tagIds);
    // Clamped to the ranges the trainer offers.
    bool setTrainerSettings(const QString& path, const TrainerSettings& settings);
    // Stored as given after SongSections::sanitized (the song's length when known).
    bool setSections(const QString& path, const QList<SongSection>& sections);
    // Adds heard time and makes day the day last practised.
    bool addPracticeTime(const QString& path, qint64 ms, const QDate& day);

    QString addTag(const QString& name, QString* errorMessage = nullptr);
    bool renameTag(const QString& id, const QString& name, QString* errorMessage = nullptr);
    bool removeTag(const QString& id);
    void untagAll(const QString& tagId);

private:
    qsizetype indexOfPath(const QString& path) const;
    int indexOfTag(const QString& id) const;
    void appendTrack(LibraryTrack track);
    // Replaces record i; the caller holds the writer's change lock.
    void storeTrack(qsizetype i, LibraryTrack track);
    void rebuildIndex();
    void changed();
    // Runs change(copy of the record) and stores the copy under the change
    // lock when change returns true (it changed something).
    template <typename Change> bool changeTrack(const QString& path, Change&& change);

    QList<LibraryTag> tags_;
    LibraryTracksView::List tracks_;
    // Path -> index of the first record with that path, in step with tracks_.
    QHash<QString, qsizetype> indexByPath_;
    LibraryLoadReport loadReport_;
    QHash<QString, SongFault> faults_;
    LibraryWriter writer_{tags_, tracks_};
};
