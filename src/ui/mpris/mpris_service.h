#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

class AudioEngine;
class Library;
class Playlist;
class TransportController;
class QWidget;
class QSlider;

// The player as an MPRIS2 media player on the session bus, so media keys and
// the desktop's sound menu show the song and drive the transport exactly as
// the window's buttons do. Without a session bus it stays unregistered.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kBaseName = "org.mpris.MediaPlayer2.sorvane";

    MprisService(QWidget* window, QSlider* volumeSlider, TransportController& transport, AudioEngine& engine,
                 Library& library, Playlist& playlist, QObject* parent = nullptr);
    ~MprisService() override;

    // Claims the bus name (with an instance suffix when it is taken).
    bool registerOnSessionBus();
    QString serviceName() const { return serviceName_; }

    // Values of the interfaces' properties.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    double volume() const;
    void setVolume(double volume);
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canSeek() const;
    QString loopStatus() const;
    bool shuffle() const;

    // The methods: the same slots the window's buttons call.
    void play();
    void pause();
    void playPause();
    void stop();
    void next();
    void previous();
    void seek(qint64 offsetUs);
    void setPosition(const QString& trackId, qint64 positionUs);
    void raise();
    void quit();

    QString trackId() const;

public slots:
    // Sends PropertiesChanged for whatever changed since the last call.
    void notifyChanges();
    void notifySeeked();

signals:
    void seeked(qint64 positionUs);
    // The desktop asked for the player's window: the window decides which one
    // stands for the program (the compact player in compact mode).
    void raiseRequested();

private:
    QWidget* window_ = nullptr;
    QSlider* volumeSlider_ = nullptr;
    TransportController& transport_;
    AudioEngine& engine_;
    Library& library_;
    Playlist& playlist_;
    QString serviceName_;
    QVariantMap last_;
};
