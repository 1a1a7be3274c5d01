#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct LibraryTag {
    QString id;   // UUID without braces
    QString name; // trimmed, non-empty, unique (case-sensitive)
};

// The speed trainer's plan for one song: tempi in percent (25..225), the
// step in percentage points, passes per step, silence between passes and
// the lead-in before each pass.
struct TrainerSettings {
    int startTempo = 60;
    int stepPercent = 10;
    int passesPerStep = 2;
    int targetTempo = 100;
    int gapMs = 0;
    int leadInMs = 0;
    bool operator==(const TrainerSettings&) const = default;
};

// A named span of a song a musician practises by (intro, verse, chorus...).
// Kept sorted by start; end is after start and within the song.
struct SongSection {
    QString name;
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool operator==(const SongSection&) const = default;
};

struct LibraryTrack {
    QString id;
    QString path; // absolute, '/' separators; the key of every lookup
    QStringList tagIds;
    QString detectedKey; // major key id, empty = not yet detected
    QString userKey;     // major key id chosen by hand, empty = none
    bool keyUncertain = false;
    QString keyAlternative; // the other major key id an unsure estimate may be; empty = none
    qint64 durationMs = 0; // 0 = unknown
    int pitchSemiTones = 0;
    int tempoPercent = 100;
    qint64 markAMs = -1;
    qint64 markBMs = -1;
    qint64 positionMs = 0;
    QList<qint64> bookmarks;
    QList<SongSection> sections; // sorted by start; empty = none, not written
    // The fine tuning this song is played with, -50..50 cents; unset plays it as recorded.
    std::optional<int> pitchCents;
    // How far the recording sits from concert pitch, -50..50 cents, as the key
    // estimate found it; unknown until measured (and in files that predate it).
    std::optional<int> tuningCents;
    // Unset until the speed trainer was used on the song.
    std::optional<TrainerSettings> trainer;
    qint64 practiceMs = 0; // time heard while practising, 0 = never
    QDate practiceDay;     // the day last practised (local), null = never
    bool favorite = false;
    bool played = false;
    bool metaProbed = false;
    QString artist;
    QString composer;
    QString lyricist;
    QString arranger;
    QString videoPath;
    QString category; // folder relative to its group folder, '/'-separated
    // Known for this run only and never written: a song opened from outside the library.
    bool sessionOnly = false;
};

// What this run learnt of a song's file, kept in memory only: it cannot be
// opened at all (empty or damaged), or it ends before the length its header gives.
enum class SongFault : quint8 { None, Unplayable, Truncated };

// The practice subset handed to and from the transport.
struct TrackPlayback {
    int pitchSemiTones = 0;
    int tempoPercent = 100;
    qint64 markAMs = -1;
    qint64 markBMs = -1;
    qint64 positionMs = 0;
    QList<qint64> bookmarks;
};

// Each value pulled into its range: tempi 25..225 (target not below start),
// step 1..100, passes 1..99, gap 0..10000 ms, lead-in 0..5000 ms.
TrainerSettings clampedTrainerSettings(const TrainerSettings& s);

// True when the file name is one of the player's media suffixes.
bool isSupportedAudioPath(const QString& path);
