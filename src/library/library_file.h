#pragma once

#include "library/library_track.h"
#include "library/library_tracks_view.h"

#include <QByteArray>
#include <QList>
#include <QString>

// library.json: where it lives, how it is read and how it is written, with the
// file's rules (key order, defaults, ranges) kept in this one place.
class LibraryFile {
public:
    // Damaged: not a whole library (cut short, invalid text, junk); the content
    // holds what could be read of it. Unreadable: the file is there but cannot
    // be read (permissions, a folder in its place): it must not be written over.
    enum class ReadStatus { Missing, Read, Damaged, Unreadable };

    struct Content {
        QList<LibraryTag> tags;
        QList<LibraryTrack> tracks;
        // Entries were dropped (unsupported names): the file should be rewritten.
        bool dropped = false;
    };

    // The application's data directory + "/library.json"; the directory is created when missing.
    static QString currentPath();
    // Releases before the rename kept the library under the old vendor's data
    // folder; a user upgrading must find their songs, so it is copied once.
    static void adoptLegacy(const QString& current);

    // Missing: no file (empty content). reason: why an unreadable file could not be read.
    static ReadStatus read(const QString& path, Content* out, QString* reason = nullptr);
    // Direct: the one-pass reader alone (Damaged and empty when it gives up);
    // Document: through QJsonDocument, else what can be saved of a damaged
    // file; Any: direct, else as Document.
    enum class Reader { Any, Direct, Document };
    static ReadStatus parse(const QByteArray& bytes, Content* out, Reader reader = Reader::Any);

    // Indented like QJsonDocument (four spaces), keys in ASCII order, one value
    // encoded at a time.
    static QByteArray serialize(const QList<LibraryTag>& tags, const QList<LibraryTrack>& tracks);
    static QByteArray serialize(const QList<LibraryTag>& tags, const LibraryTracksView::List& tracks);
    // Through a temporary file renamed over the old one: a crash or a full disk
    // leaves the previous library intact and no temporary file behind. A
    // read-only file is never replaced. error: why it failed, for the user.
    static bool writeAtomic(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // Moves a damaged file out of the way (library.json.broken-<time>) so it is
    // never overwritten; aside: where it went (empty when there was no file).
    static bool setAside(const QString& path, QString* aside = nullptr, QString* error = nullptr);
};
