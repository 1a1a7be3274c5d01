#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

struct sorvane_engine;
class QTimer;

// The application's only door to the playback core. Owns one core engine and
// polls it every 16 ms, so core events arrive as signals on the GUI thread.
// Every method is for the GUI thread. Without a core (creation failed) the
// forwarding calls do nothing and queries give the core's neutral values.
class AudioEngine : public QObject {
    Q_OBJECT
public:
    struct OutputEndpoint {
        int kind = 0; // SORVANE_OUT_*
        QString id;
        QString name;
        int channelL = -1;
        int channelR = -1;
    };

    explicit AudioEngine(QObject* parent = nullptr);
    ~AudioEngine() override;

    bool openFile(const QString& path, QString* errorMessage = nullptr);
    void play();
    void pause();
    void pauseAtStart();
    void stop();
    void closeFile();
    void seekMs(qint64 ms);
    void setVolume(int percent);
    void setFadeInEnabled(bool enabled);
    void setFadeOutEnabled(bool enabled);
    void setPitchSemiTones(int semitones);
    void setPitchCents(int cents);
    void setTempoPercent(int percent);
    // Rubber Band's finer stretch instead of SoundTouch; kept across songs.
    void setHighQualityStretch(bool on);
    void setLoopRangeMs(qint64 startMs, qint64 endMs);
    void clearLoop();
    // Lead-in before each pass (0..5000 ms) and silence between passes (0..10000 ms).
    void setLoopPreRollMs(qint64 ms);
    void setLoopGapMs(qint64 ms);

    bool isPlaying() const;
    bool isFadingOut() const;
    bool fadeInEnabled() const;
    bool fadeOutEnabled() const;
    bool hasFile() const;
    bool hasLoop() const;
    qint64 durationMs() const;
    qint64 positionMs() const;
    qint64 loopStartMs() const;
    qint64 loopEndMs() const;
    qint64 loopRestartMs() const;
    qint64 loopPreRollMs() const;
    qint64 loopGapMs() const;
    int pitchSemiTones() const;
    int pitchCents() const;
    int tempoPercent() const;
    bool highQualityStretch() const;
    QString currentPath() const;

    // Works without a core: listing needs no engine, and may run on any thread.
    // unanswered (when given) gets one display line per driver that did not answer.
    static QList<OutputEndpoint> listOutputs(QStringList* unanswered = nullptr);
    bool setOutput(const OutputEndpoint& endpoint, QString* errorMessage = nullptr);
    // The name stays empty: the core keeps only kind, id and channels.
    OutputEndpoint currentOutput() const;

    // Dispatch of one core event; runs inside the poll, on the GUI thread.
    void handleCoreEvent(int event, const char* message);

signals:
    void playbackEnded();
    void loopWrapped();
    void errorOccurred(const QString& message);

private:
    sorvane_engine* core_ = nullptr;
    QTimer* poll_ = nullptr;
};
