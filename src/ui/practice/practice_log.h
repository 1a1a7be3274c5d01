#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>

class AudioEngine;
class Library;
class QTimer;

// Adds up how long each song is heard and the day it was last practised.
// Time counts only while the engine plays; it is written to the library every
// half minute, when the song changes and on flush, so a crash loses little and
// the file is not rewritten every second. GUI thread only.
class PracticeLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleMs = 500;
    static constexpr qint64 kWriteEveryMs = 30000;

    PracticeLog(AudioEngine& engine, Library& library, QObject* parent = nullptr);

    // Today's date by default; tests give their own.
    void setToday(std::function<QDate()> today) { today_ = std::move(today); }
    // Heard time not yet written, for the song playing.
    qint64 pendingMs() const { return pendingMs_; }

public slots:
    // Counts what was heard since the last sample.
    void sample();
    // Writes what is pending to the library.
    void flush();

signals:
    void practiceRecorded(const QString& path);

private:
    AudioEngine& engine_;
    Library& library_;
    QTimer* timer_ = nullptr;
    QElapsedTimer since_;
    bool wasPlaying_ = false;
    QString path_;
    qint64 pendingMs_ = 0;
    std::function<QDate()> today_;
};

// "1 小时 05 分", "12 分 30 秒", "45 秒"; 0 reads "—".
QString formatPracticeTime(qint64 ms);
