#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "sorvane_core.h"

#include <atomic>

// Builds a song's overview peaks on the thread it lives on. Only the newest
// request's result is delivered: each request carries its number, a build
// whose request was superseded before it started returns at once, and one
// superseded while it runs stops early and drops its result.
class WaveformBuilder : public QObject {
    Q_OBJECT
public:
    explicit WaveformBuilder(QObject* parent = nullptr);

    // GUI thread: supersedes every earlier request and queues a build of path.
    void request(const QString& path);
    // GUI thread, while a build may be running on the builder's thread: stops
    // it and every request queued so far.
    void cancel();

    // Builder's thread, queued by request(). A request number other than the
    // newest returns without reading the file.
    Q_INVOKABLE void build(const QString& path, quint64 requestNumber);
    // Older form: builds for the newest request. Prefer request(): with this
    // form, builds queued back to back all run.
    Q_INVOKABLE void build(const QString& path);

    // Any thread: also called with the progress of every build (partial
    // peaks, bins filled so far); null removes it.
    static void setProgressObserver(sorvane_waveform_progress_fn fn, void* user);

signals:
    // Before finished: the song's data ended at endMs, before the length its
    // file declares (a file cut short, or a header a little off).
    void endFound(const QString& path, qint64 endMs);
    // Empty lists and duration 0 when the file could not be decoded.
    void finished(const QString& path, const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);

private:
    static void onCoreProgress(void* user, const sorvane_waveform* partial, int filled);

    std::atomic<quint64> job_{0};     // newest request number
    std::atomic<quint64> running_{0}; // request number of the build in the core
    int lastFilled_ = 0;               // builder's thread: bins the running build has reported
};
