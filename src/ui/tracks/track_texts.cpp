/*
 * Builds the texts both song views show: the display name, the key label, the duration cell, the
 * tool tip's fault line, the practice column, and the clock format they share. The functions are
 * free and stateless; each reads the library record fresh on every call and accepts a missing
 * record.
 */
#include "ui/tracks/track_texts.h"

#include "key/key_id.h"
#include "library/library.h"
#include "library/native_names.h"


// With no slash, lastIndexOf gives -1 and the whole path is the name. For "dir/a.b.mp3" only the
// last dot counts, giving "a.b". Requiring dot > 0 keeps ".mp3" whole instead of leaving an empty
// name.
QString trackDisplayName(const QString& path)
{
    // What QFileInfo's completeBaseName() gives, without building one per song.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return readableName((dot > 0 ? name.left(dot) : name).toString());
}

// The detected key counts only when majorKeyId maps it to a non-empty id. Any key the user chose
// overrides it.
bool trackKeyIsEstimate(const LibraryTrack* track)
{
    return track && track->userKey.isEmpty() && !majorKeyId(track->detectedKey).isEmpty();
}

bool trackKeyIsUncertain(const LibraryTrack* track)
{
    return trackKeyIsEstimate(track) && track->keyUncertain;
}

QString trackKeyLabel(const LibraryTrack* track)
{
    if (trackKeyIsEstimate(track))
        return estimatedKeyLabel(track->detectedKey, track->keyUncertain, track->keyAlternative);
    return originalKeyLabel(track ? track->userKey : QString());
}

// Example: 3725000 ms gives h=1, m=2, s=5, shown as "1:02:05". 65000 ms gives "01:05": minutes are
// padded to two digits, hours never are.
QString formatTrackTime(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 h = ms / 3600000;
    const qint64 m = (ms / 1000 % 3600) / 60;
    const qint64 s = ms / 1000 % 60;
    if (h >= 1)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QChar(u'0')).arg(s, 2, 10, QChar(u'0'));
}

QString trackDurationText(qint64 durationMs)
{
    return durationMs > 0 ? formatTrackTime(durationMs) : QStringLiteral("--:--");
}

// Unplayable is checked before the record, so such a song shows the text instead of "--:--".
QString trackDurationCell(const Library& library, const QString& path)
{
    if (library.songFault(path) == SongFault::Unplayable)
        return QStringLiteral("无法播放");
    const LibraryTrack* track = library.trackByPath(path);
    return trackDurationText(track ? track->durationMs : 0);
}

QString trackFaultText(const Library& library, const QString& path)
{
    switch (library.songFault(path)) {
    case SongFault::Unplayable: return QStringLiteral("无法播放：文件为空或已损坏");
    case SongFault::Truncated: {
        const LibraryTrack* track = library.trackByPath(path);
        // The record's duration is how far the truncated file can play, so it is named in the
        // line.
        return QStringLiteral("文件已损坏：只能播放到 %1").arg(formatTrackTime(track ? track->durationMs : 0));
    }
    case SongFault::None: break;
    }
    return {};
}

// Minutes are truncated: 30000 ms gives "<1 分", 90000 ms gives "1 分", and 185 minutes gives "3 时
// 05 分".
QString trackPracticeText(qint64 practiceMs)
{
    if (practiceMs <= 0)
        return QStringLiteral("—");
    const qint64 minutes = practiceMs / 60000;
    if (minutes < 1)
        return QStringLiteral("<1 分");
    if (minutes < 60)
        return QStringLiteral("%1 分").arg(minutes);
    return QStringLiteral("%1 时 %2 分").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
