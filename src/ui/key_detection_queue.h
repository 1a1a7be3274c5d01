#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Library;
struct MainWindowUi;

// Feeds the key worker, stores its results, and the original-key dialog.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class KeyDetectionQueue : public QObject {
    Q_OBJECT
public:
    explicit KeyDetectionQueue(const MainWindowUi& ui, Library& library, QObject* parent = nullptr);

public slots:
    void onEditOriginalKey();
    void onSetTracksKey();
    void onKeyDetected(const QString& path, const QString& keyId, bool uncertain);
    void enqueueKeyDetection(const QStringList& paths, bool front);

private:
    const MainWindowUi& ui_;
    Library& library_;
};
