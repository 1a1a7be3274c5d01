#include "library/song_probe.h"

#include "library/native_names.h"
#include "sorvane_core.h"

#include <sys/stat.h>

void runSongProbe(SongProbe& probe)
{
    // By its bytes: the name may not be UTF-8.
    if (probe.wantDuration) {
        const QByteArray native = nativePath(probe.path);
        probe.durationMs = sorvane_probe_duration_ms(native.constData());
        if (probe.durationMs <= 0) {
            struct stat st {};
            probe.empty = ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
        }
    }
    // A record's missing file keeps the credits it has; a new song is probed as found.
    if (probe.wantCredits && (probe.isNew || nativeExists(probe.path))) {
        probe.credits = probeTrackCredits(probe.path);
        probe.creditsRead = true;
    }
}
