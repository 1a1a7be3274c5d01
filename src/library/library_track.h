#pragma once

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
    // The fine tuning this song is played with, -50..50 cents; unset plays it as recorded.
    std::optional<int> pitchCents;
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
