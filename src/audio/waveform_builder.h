#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

// Builds a song's overview peaks on the thread it lives on. Only the newest
// request's result is delivered: cancel() makes a running build stop early
// and drops its result.
class WaveformBuilder : public QObject {
    Q_OBJECT
public:
    explicit WaveformBuilder(QObject* parent = nullptr);

    // GUI thread, while a build may be running on the builder's thread.
    void cancel();

    // Builder's thread, through a queued invocation of "build".
    Q_INVOKABLE void build(const QString& path);

signals:
    // Empty lists and duration 0 when the file could not be decoded.
    void finished(const QString& path, const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);

private:
    std::atomic<quint64> job_{0};
};
