#pragma once

#include <QString>
#include <QStringList>

// Keys of the folder tree's entries: an absolute cleaned directory path, or
// one of the two pseudo-folders. Paths compare exactly (the file system is
// case-sensitive).
inline const QString kFavoritesFolder = QStringLiteral(":favorites");
inline const QString kSearchResultsFolder = QStringLiteral(":search");

bool isFavoritesFolder(const QString& key);
bool isSearchResultsFolder(const QString& key);
// Empty for an empty path or a pseudo-folder key; else absolute, cleaned, '/' separators.
QString normalizeAbsDir(const QString& path);
// Both made absolute and cleaned, compared exactly.
bool pathsReferSameFile(const QString& a, const QString& b);
// The song lies inside one of the group folders (or is one).
bool pathIsUnderRoots(const QString& path, const QStringList& roots);
// The same against roots already made by rootPrefixes, for loops over many songs.
QStringList rootPrefixes(const QStringList& roots);
bool pathIsUnderPrefixes(const QString& path, const QStringList& prefixes);
// The folder key under which a song is shown: its group folder when it lies
// directly in one, else its own directory; empty outside every group folder.
QString folderForTrackPath(const QString& path, const QStringList& roots);
