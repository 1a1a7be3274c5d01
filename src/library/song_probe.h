#pragma once

#include "library/track_meta.h"

#include <QString>

// One song whose file has to be read (length and credits), and what was read.
// Reading is slow (network shares, thousands of files), so it happens on a
// worker; the result goes back to the library on the GUI thread.
struct SongProbe {
    QString path;
    QString category;          // for a new record
    bool isNew = true;         // a new record, or a record loaded without length or credits
    bool wantDuration = true;  // isNew, or the record's length is unknown
    bool wantCredits = true;   // isNew, or the record's credits were never read

    qint64 durationMs = 0;
    TrackCredits credits;
    bool creditsRead = false;  // the file existed when its tags were read
    bool empty = false;        // the file is there and holds no byte: nothing to play
};

// Any thread. Fills the results of probe.
void runSongProbe(SongProbe& probe);
