#pragma once

#include "ui/tracks/songs_ui.h"

#include <QColor>
#include <Qt>

// Item data of both track views. Qt::UserRole (256) holds the song's path on
// every list row and tile; tiles carry the rest for their delegate.
inline constexpr int kTrackRolePath = Qt::UserRole;
inline constexpr int kTrackRoleKey = Qt::UserRole + 1;      // key label text
inline constexpr int kTrackRoleDuration = Qt::UserRole + 2; // duration text
inline constexpr int kTrackRoleFavorite = Qt::UserRole + 3; // bool
inline constexpr int kTrackRoleMissing = Qt::UserRole + 4;  // bool: the file does not exist
inline constexpr int kTrackRoleName = Qt::UserRole + 5;     // display name
inline constexpr int kTrackRolePlayed = Qt::UserRole + 6;   // bool
inline constexpr int kTrackRoleEstimate = Qt::UserRole + 7; // bool: the key shown is only detected

inline constexpr QColor kMissingTrackGrey(140, 140, 140);
// The length of a song found cut short.
inline constexpr QColor kDamagedTrackColor(200, 90, 30);
inline constexpr QColor kTrackStarColor(229, 57, 53);

// Columns of the song list.
enum TrackColumn { kColumnName = 0, kColumnKey = 1, kColumnDuration = 2, kColumnCredits = 3, kColumnPractice = 4 };
