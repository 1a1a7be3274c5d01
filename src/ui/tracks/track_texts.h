#pragma once

#include <QString>

class Library;
struct LibraryTrack;

// The per-song texts both track views show.
QString trackDisplayName(const QString& path);
// The key the user chose; else the detector's, marked "≈D" ("≈D?" when the
// detector was unsure); else "?".
QString trackKeyLabel(const LibraryTrack* track);
// No key chosen but one detected: the label is only an estimate.
bool trackKeyIsEstimate(const LibraryTrack* track);
// An estimate the detector itself was unsure of (two keys scored close).
bool trackKeyIsUncertain(const LibraryTrack* track);
// "--:--" for an unknown (0) duration.
QString trackDurationText(qint64 durationMs);
// The duration cell of a song: "无法播放" when this run found it cannot be
// opened, so an empty or broken file does not pass for a song of unknown length.
QString trackDurationCell(const Library& library, const QString& path);
// The line a tool tip starts with for a damaged song, empty for a sound one.
QString trackFaultText(const Library& library, const QString& path);
// The list's practice column: "—" never practised, "<1 分", "25 分", "3 时 05 分".
QString trackPracticeText(qint64 practiceMs);
// "%1:%2", or "%1:%2:%3" from one hour on; negative counts as 0.
QString formatTrackTime(qint64 ms);
