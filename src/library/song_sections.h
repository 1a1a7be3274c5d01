#pragma once

#include "library/library_track.h"

#include <QList>
#include <QString>

// Editing a song's sections. Every function keeps the list sorted by start,
// free of overlaps, each section at least kMinSectionMs long and within the
// song (when its length is known, durationMs > 0).
namespace SongSections {

inline constexpr qint64 kMinSectionMs = 50;
// Previous from this far into a section goes to the one before, as a
// player's previous-track button does.
inline constexpr qint64 kPreviousGraceMs = 1000;

// What a stored or imported list holds that can be used: entries with end
// after start, not negative, names trimmed; sorted, an overlapping later
// section cut to begin where the earlier one ends.
QList<SongSection> sanitized(QList<SongSection> sections, qint64 durationMs = 0);

// The name shown for section i: its own, or "段落 N" when it has none.
QString displayName(const QList<SongSection>& sections, int i);

// Adds a section; the parts of others it covers give way (a section that
// spans it on both sides keeps both ends). Returns its index, -1 when the
// range is too short or outside the song.
int insert(QList<SongSection>& sections, SongSection section, qint64 durationMs);

// A mark at ms: the section or the gap around ms (the whole song when there
// are none) is cut in two there, so the song is covered by contiguous
// sections. False when ms is too close to an edge or outside the song.
bool splitAt(QList<SongSection>& sections, qint64 ms, qint64 durationMs);

// Moves one edge to ms, clamped within the song and so that this section and
// its neighbour keep their minimum length; an adjacent neighbour's edge moves
// with it, a separate one is not crossed. False when nothing changed.
bool moveEdge(QList<SongSection>& sections, int index, bool endEdge, qint64 ms, qint64 durationMs);

bool rename(QList<SongSection>& sections, int index, const QString& name);

// The section at ms (start <= ms < end), -1 in a gap.
int indexAt(const QList<SongSection>& sections, qint64 ms);
// The section to go back to from ms: the current one's start unless ms is
// within kPreviousGraceMs of it, then the one before. -1 when there is none.
int previousIndex(const QList<SongSection>& sections, qint64 ms);
// The first section starting after ms, -1 when there is none.
int nextIndex(const QList<SongSection>& sections, qint64 ms);

} // namespace SongSections
