#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Runs key detection on its own thread, one queued path at a time.
//
// Shutdown: call cancel() from any thread, then quit the thread and wait for
// it. The analysis in progress stops at its next read block, and analyses
// still queued return at once, so the wait is short and no thread is ever
// destroyed while it runs. A cancelled analysis emits nothing.
class KeyWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Thread-safe; final: the worker analyses nothing after it.
    void cancel();
    bool isCancelled() const;

public slots:
    void analyze(const QString& path);

signals:
    // The song's tuning in cents against A = 440 Hz (-50..+50), emitted just
    // before finished for the same path when the analysis measured one.
    void tuningFound(const QString& path, double cents);
    // An empty keyId means that detection failed. alternative: the other key an
    // unsure estimate may be, or empty.
    void finished(const QString& path, const QString& keyId, bool uncertain, const QString& alternative);

private:
    std::atomic<bool> cancelled_{false};
};
