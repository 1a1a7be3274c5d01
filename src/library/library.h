#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct LibraryTag {
    QString id;   // UUID without braces
    QString name; // trimmed, non-empty, unique (case-sensitive)
};

struct LibraryTrack {
    QString id;
    QString path; // absolute, '/' separators; the key of every lookup
    QStringList tagIds;
    QString detectedKey; // major key id, empty = not yet detected
    QString userKey;     // major key id chosen by hand, empty = none
    bool keyUncertain = false;
    qint64 durationMs = 0; // 0 = unknown
    int pitchSemiTones = 0;
    int tempoPercent = 100;
    qint64 markAMs = -1;
    qint64 markBMs = -1;
    qint64 positionMs = 0;
    QList<qint64> bookmarks;
    // How far the recording sits from concert pitch, -50..50 cents, as the key
    // estimate found it; unknown until measured (and in files that predate it).
    std::optional<int> tuningCents;
    bool favorite = false;
    bool played = false;
    bool metaProbed = false;
    QString artist;
    QString composer;
    QString lyricist;
    QString arranger;
    QString videoPath;
    QString category; // folder relative to its group folder, '/'-separated
};

// The practice subset handed to and from the transport.
struct TrackPlayback {
    int pitchSemiTones = 0;
    int tempoPercent = 100;
    qint64 markAMs = -1;
    qint64 markBMs = -1;
    qint64 positionMs = 0;
    QList<qint64> bookmarks;
};

// True when the file name is one of the player's media suffixes.
bool isSupportedAudioPath(const QString& path);

// The song library behind the browser, kept in library.json and rewritten in
// full after every change. GUI thread only. Pointers and references handed out
// stay valid until the next change.
class Library {
public:
    // The file in the application's data directory (created when missing).
    QString filePath() const;
    // True for a missing file (empty library) or a file read; false when it
    // cannot be read or is not a JSON object: the library is then empty, and
    // the file is set aside before the next save replaces it.
    bool load();
    // Atomic: the previous file stays intact when writing fails.
    bool save();

    const QList<LibraryTrack>& tracks() const { return tracks_; }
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
    int syncFromHomes(const QStringList& homePaths);
    int syncFromHome(const QString& homePath);
    bool removeTrackByPath(const QString& path);
    bool repath(const QString& oldPath, const QString& newPath);
    void clearTracks();
    bool setDetectedKey(const QString& path, const QString& keyId, bool uncertain);
    bool setUserKey(const QString& path, const QString& keyId);
    bool setDurationMs(const QString& path, qint64 ms);
    bool setFavorite(const QString& path, bool on);
    bool setPlayed(const QString& path, bool on);
    int clearPlayed(const QStringList& paths);
    bool setVideoPath(const QString& path, const QString& videoPath);
    bool setTrackPlayback(const QString& path, const TrackPlayback& playback);
    // Clamped to -50..50; nullopt forgets it.
    bool setTuningCents(const QString& path, std::optional<int> cents);
    bool setTrackTagIds(const QString& path, const QStringList& tagIds);

    QString addTag(const QString& name, QString* errorMessage = nullptr);
    bool renameTag(const QString& id, const QString& name, QString* errorMessage = nullptr);
    bool removeTag(const QString& id);
    void untagAll(const QString& tagId);

private:
    LibraryTrack* findTrack(const QString& path);
    int indexOfTag(const QString& id) const;
    void appendTrack(LibraryTrack track);
    void rebuildIndex();
    bool setAsideUnreadable(const QString& file);

    QList<LibraryTag> tags_;
    QList<LibraryTrack> tracks_;
    // Path -> index of the first record with that path, in step with tracks_.
    QHash<QString, qsizetype> indexByPath_;
    // The file on disk could not be read at load; keep it before overwriting.
    bool unreadableOnDisk_ = false;
};
