#pragma once

#include <QString>
#include <QStringList>

// Names, filters and the plain file work behind importing, renaming, copying
// and moving songs. No widgets: the file work may run on a worker thread.

// The two name filters of the import dialog ("音频与视频 (...)", "所有文件 (*.*)").
QStringList audioFilter();
// "WAV (*.wav)", "FLAC (*.flac)", else "MP3 (*.mp3)", by the path's suffix.
QString saveFilterForAudio(const QString& path);
// Trimmed; empty when blank, starting with ".", holding "/" or "\", or "." / "..".
QString sanitizeAudioName(const QString& name);
// The trimmed name without a trailing supported audio extension.
QString audioStem(const QString& name);
// A folder name typed by the user, trimmed; empty when it is not usable
// (blank, hidden, holding "/" or "\", "." or "..").
QString sanitizeFolderName(const QString& name);
// dir/fileName, or dir/base (n).suffix with the first n that is free; cleaned.
QString uniqueDestName(const QString& dir, const QString& fileName);
// Supported audio below the given files and folders, at any depth, hidden
// entries left out, absolute and cleaned, first occurrence kept. Each folder
// is visited once, even when links lead back to it.
QStringList collectAudioFiles(const QStringList& paths);
// Copies src over dest through a temporary file beside dest that is renamed
// into place: dest is either the old file or the whole copy, never half.
// False when both name the same file or the copy fails.
bool copyFileOverwrite(const QString& src, const QString& dest);
// Moves src to dest (replacing dest): a rename where the file system allows
// it, else a whole copy and then the source removed. False when nothing moved.
// sourceLeft is set when the copy is in place but the source could not be removed.
bool moveFileOverwrite(const QString& src, const QString& dest, bool* sourceLeft = nullptr);
// "—" for 0 or less; "0.10 MB" from a tenth of a MiB on; else whole KB ("102 KB").
QString formatFileSize(qint64 bytes);
