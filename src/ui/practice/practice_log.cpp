/*
 * Samples the engine every kSampleMs and turns unbroken playback of one song into pending
 * milliseconds. flush hands these to the library along with the date from today_. path_ and
 * wasPlaying_ carry each tick's state into the next.
 */
#include "ui/practice/practice_log.h"

#include "audio/audio_engine.h"
#include "library/library.h"

#include <QTimer>

PracticeLog::PracticeLog(AudioEngine& engine, Library& library, QObject* parent)
    : QObject(parent), engine_(engine), library_(library), timer_(new QTimer(this)),
      today_([] { return QDate::currentDate(); })
{
    timer_->setInterval(kSampleMs);
    connect(timer_, &QTimer::timeout, this, &PracticeLog::sample);
    timer_->start();
}

void PracticeLog::sample()
{
    const bool playing = engine_.hasFile() && engine_.isPlaying();
    const QString path = engine_.hasFile() ? engine_.currentPath() : QString();
    // Only an interval that began and ended playing the same song counts.
    if (wasPlaying_ && playing && path == path_)
        pendingMs_ += since_.restart();
    else
        since_.restart();
    // Runs before path_ is updated, so the time is written for the song it was heard on. A change
    // of song, a pause or 30 s of pending time each triggers a write.
    if (path != path_ || !playing || pendingMs_ >= kWriteEveryMs)
        flush();
    path_ = path;
    wasPlaying_ = playing;
}

void PracticeLog::flush()
{
    // With nothing heard or no song, the count is dropped so it cannot attach to the next song.
    if (pendingMs_ <= 0 || path_.isEmpty()) {
        pendingMs_ = 0;
        return;
    }
    const qint64 ms = pendingMs_;
    pendingMs_ = 0;
    if (library_.addPracticeTime(path_, ms, today_()))
        emit practiceRecorded(path_);
}

// Seconds are truncated: 59999 ms reads "59 秒", and 3725000 ms is 3725 s, which reads "1 小时 02 分".
QString formatPracticeTime(qint64 ms)
{
    if (ms <= 0)
        return QStringLiteral("—");
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1 小时 %2 分").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("%1 分 %2 秒").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 秒").arg(s);
}
