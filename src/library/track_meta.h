#pragma once

#include <QString>

class QIODevice;

// Who performed and who wrote a song, as read from its tags. Empty = unknown.
struct TrackCredits {
    QString artist;
    QString composer;
    QString lyricist;
    QString arranger;

    // The short credits line of the track views ("词甲 · 曲乙 · 丙").
    QString display() const;
    // The four fields joined by single spaces, lower-cased, for searching.
    QString searchText() const;
};

// Reads ID3v2 (2.2-2.4), FLAC Vorbis comments, Vorbis comments in Ogg (Vorbis,
// Opus, FLAC), MP4 item lists and the ID3v1 trailer. Never fails: an unreadable
// file gives empty credits. Reads at most 2 MiB of tag data per source; media
// data is skipped by seeking.
TrackCredits probeTrackCredits(const QString& path);
// The same on an open, random-access device (tests and the fuzz target).
TrackCredits probeTrackCredits(QIODevice& device);
