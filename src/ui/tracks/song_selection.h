#pragma once

#include <QStringList>

// What the other parts may ask of the song views: the songs selected and which
// view shows them.
class SongSelection {
public:
    virtual QStringList selectedTrackPaths() const = 0;
    virtual bool tilesMode() const = 0;

protected:
    ~SongSelection() = default;
};
