#pragma once

#include <QString>

// Frees the open song's file around a rename, move or delete and opens it again
// after. A call, not a signal: the file operation must know whether the song was
// released before it touches the file.
class OpenSongRelease {
public:
    // True when path was the open song and is now closed; wasPlaying gets whether it played.
    virtual bool releasePlayingFile(const QString& path, bool* wasPlaying) = 0;
    virtual void reopenReleasedFile(const QString& path, bool wasPlaying) = 0;

protected:
    ~OpenSongRelease() = default;
};
