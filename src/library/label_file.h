#pragma once

#include "library/library_track.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Sections as a label file, the text other audio editors read and write: one
// "start<TAB>end<TAB>label" a line, times in seconds with decimals, UTF-8.
namespace LabelFile {

// Larger files are refused before they are read: a label file of a song is a few kB.
inline constexpr qint64 kMaxBytes = 1024 * 1024;
inline constexpr int kMaxSections = 1000;

QByteArray format(const QList<SongSection>& sections);

// The sections of the text, sorted; false with a Chinese reason naming the
// line for anything it cannot take whole (out is then left as it was).
// durationMs > 0 refuses labels beyond the song.
bool parse(const QByteArray& text, qint64 durationMs, QList<SongSection>* out, QString* error);

bool read(const QString& path, qint64 durationMs, QList<SongSection>* out, QString* error);
// Written whole or not at all.
bool write(const QString& path, const QList<SongSection>& sections, QString* error);

} // namespace LabelFile
