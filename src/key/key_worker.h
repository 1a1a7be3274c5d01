#pragma once

#include <QObject>
#include <QString>

// Runs key detection on its own thread, one queued path at a time.
class KeyWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void analyze(const QString& path);

signals:
    // An empty keyId means that detection failed.
    void finished(const QString& path, const QString& keyId, bool uncertain);
};
