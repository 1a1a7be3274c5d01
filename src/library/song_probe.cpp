#include "library/song_probe.h"

#include "sorvane_core.h"

#include <QFileInfo>

#include <string>

void runSongProbe(SongProbe& probe)
{
    if (probe.wantDuration) {
        const std::wstring w = probe.path.toStdWString();
        probe.durationMs = sorvane_probe_duration_ms_w(w.c_str());
        if (probe.durationMs <= 0) {
            const QFileInfo info(probe.path);
            probe.empty = info.isFile() && info.size() == 0;
        }
    }
    // A record's missing file keeps the credits it has; a new song is probed as found.
    if (probe.wantCredits && (probe.isNew || QFileInfo::exists(probe.path))) {
        probe.credits = probeTrackCredits(probe.path);
        probe.creditsRead = true;
    }
}
