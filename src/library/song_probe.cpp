#include "library/song_probe.h"

#include "library/native_names.h"
#include "sorvane_core.h"

void runSongProbe(SongProbe& probe)
{
    // By its bytes: the name may not be UTF-8.
    if (probe.wantDuration)
        probe.durationMs = sorvane_probe_duration_ms(nativePath(probe.path).constData());
    // A record's missing file keeps the credits it has; a new song is probed as found.
    if (probe.wantCredits && (probe.isNew || nativeExists(probe.path))) {
        probe.credits = probeTrackCredits(probe.path);
        probe.creditsRead = true;
    }
}
