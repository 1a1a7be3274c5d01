#pragma once

#include <QString>

// Path rules of the library and of everything that asks "is this the same
// song" or "does this song lie in that folder". File names on this system are
// case-sensitive, so every comparison is exact: /x/Music and /x/music are two
// folders and neither may touch the other's songs. Suffix tests and searching
// stay case-insensitive elsewhere.

// Absolute, cleaned, '/' separators, no trailing '/' (except the root itself).
QString cleanAbsolutePath(const QString& path);
// The two paths name the same place once made absolute and cleaned.
bool isSamePath(const QString& a, const QString& b);
// Before overwriting, moving or deleting: the same file by device and inode
// when both exist (a link or a second path is the same song), else isSamePath.
bool isSameFile(const QString& a, const QString& b);
// file equals dir or lies anywhere below it. Both made absolute and cleaned.
bool isPathUnder(const QString& file, const QString& dir);
// The folder of file relative to the group folder, '/'-separated, without
// leading or trailing '/': "Rock/Live" for <group>/Rock/Live/a.mp3; empty for
// a file directly in the group folder or outside it.
QString categoryInFolder(const QString& file, const QString& group);

namespace library_paths {
// Fast forms for loops over many records; arguments already cleaned.
QString cleaned(const QString& path);    // cleanPath + '/' separators
QString cleanedDir(const QString& dir);  // cleaned, one trailing '/' removed
bool isUnderCleaned(const QString& file, const QString& dir);
} // namespace library_paths
