#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QSet>

#include <functional>
#include <optional>

class AudioEngine;
class KeyWorker;
class Library;
class QButtonGroup;
class QLabel;
class QPushButton;
class QWidget;

// Feeds the key worker one song at a time, stores what it finds, and runs the
// original-key dialog. GUI thread only; the analysis runs on the worker's thread.
class KeyDetectionQueue : public QObject {
    Q_OBJECT
public:
    explicit KeyDetectionQueue(QWidget* window, Library& library, QObject* parent = nullptr);

    // The worker lives on its own thread; its results come back queued.
    void setWorker(KeyWorker* worker);
    void setEngine(const AudioEngine* engine) { engine_ = engine; }

    QStringList queuedPaths() const { return queue_; }
    bool isBusy() const { return busy_; }
    QString keyPickStatusText(const QString& path) const;
    QString playlistOriginalKeyText(const QString& path) const;
    QString trackKeyDetailText(const QString& path) const;
    // "调音偏差 +23 音分", "调音准确" within a few cents, or "调音偏差未测出".
    static QString tuningText(const std::optional<int>& cents);

    // Blocks in the dialog's own event loop.
    void openOriginalKeyDialog(const QString& path);

public slots:
    void onEditOriginalKey();
    void onKeyDetected(const QString& path, const QString& keyId, bool uncertain,
                       const QString& alternative = QString());
    // The detected keys become the user's where none was chosen; a chosen key stays.
    void adoptDetectedKeys(const QStringList& paths);
    void onTuningFound(const QString& path, double cents);
    // force: queue the paths again even when they have a key, moved to the end.
    void enqueueKeyDetection(const QStringList& paths, bool force);
    // A song opened from outside the library: its key and tuning come before
    // the rest of the queue (nothing is done when both are known).
    void detectFirst(const QString& path);

signals:
    // A song's stored key changed: its cells in the track views are stale.
    void trackKeyChanged(const QString& path);
    // The header's key mark may be stale.
    void headerRefreshWanted();
    void searchIndexStale();
    // The dialog for this song is open (tests drive it from here).
    void keyDialogOpened(const QString& path);
    // The user asked to play this song at this fine tuning (cents).
    void fineTuningRequested(const QString& path, int cents);

private:
    void startNextKeyJob();
    void selectKeyPickCell(const QString& keyId);
    // Underlines the cells of the keys detection found (both of an unsure
    // estimate), so that a musician checking by ear finds them at a glance.
    void markDetectedCells(const QString& keyId, bool uncertain, const QString& alternative);
    void updateKeyPickDetecting(bool detecting);
    void updateKeyUi();
    void updateTuningRow();
    bool isOpenSong(const QString& path) const;

    QWidget* window_ = nullptr;
    Library& library_;
    const AudioEngine* engine_ = nullptr;
    QPointer<KeyWorker> worker_;
    QStringList queue_;
    QButtonGroup* keyPickGroup_ = nullptr;
    QLabel* keyPickStatus_ = nullptr;
    QPushButton* keyPickDetectButton_ = nullptr;
    QLabel* keyPickTuning_ = nullptr;
    QPushButton* keyPickCorrect_ = nullptr;
    QString keyPickDetectPath_;
    // The user checked a cell in the open dialog: a detection result no longer moves the check.
    bool keyPickUserChose_ = false;
    bool busy_ = false;
    // Analysed in this run: a song whose tuning could not be measured is not analysed again and again.
    QSet<QString> analysed_;
};
