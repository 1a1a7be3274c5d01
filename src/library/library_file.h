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
    enum class ReadStatus { Missing, Read, Unreadable };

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

    // Missing: no file (empty content). Unreadable: cannot be opened or is not a JSON object.
    static ReadStatus read(const QString& path, Content* out);
    // Direct: the one-pass reader alone (Unreadable when it gives up);
    // Document: through QJsonDocument; Any: direct, else the document.
    enum class Reader { Any, Direct, Document };
    static ReadStatus parse(const QByteArray& bytes, Content* out, Reader reader = Reader::Any);

    // Indented like QJsonDocument (four spaces), keys in ASCII order, one value
    // encoded at a time.
    static QByteArray serialize(const QList<LibraryTag>& tags, const QList<LibraryTrack>& tracks);
    static QByteArray serialize(const QList<LibraryTag>& tags, const LibraryTracksView::List& tracks);
    // Through a temporary file renamed over the old one: a crash or a full disk
    // leaves the previous library intact.
    static bool writeAtomic(const QString& path, const QByteArray& bytes);
    // Moves an unreadable file out of the way (library.json.broken-<time>) so it is never overwritten.
    static bool setAside(const QString& path);
};
