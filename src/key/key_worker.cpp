#include "key/key_worker.h"

#include "key/key_detector.h"

void KeyWorker::analyze(const QString& path)
{
    const KeyDetectionResult result = detectKeyFromFile(path);
    emit finished(path, result.ok ? result.keyId : QString(), result.uncertain);
}
