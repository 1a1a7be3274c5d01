#include "key/key_worker.h"

#include "key/key_detector.h"

void KeyWorker::cancel()
{
    cancelled_.store(true);
}

bool KeyWorker::isCancelled() const
{
    return cancelled_.load();
}

void KeyWorker::analyze(const QString& path)
{
    const KeyDetectionResult result = detectKeyFromFile(path, &cancelled_);
    // A cancelled run says nothing: an empty key would read as a failed detection.
    if (cancelled_.load())
        return;
    if (result.ok && result.tuningKnown)
        emit tuningFound(path, result.tuningCents);
    emit finished(path, result.ok ? result.keyId : QString(), result.uncertain, result.alternativeKeyId);
}
