/*
 * Backs both MPRIS adaptors. Property values are read live from the engine, the playlist and the
 * volume slider, and methods go to the same transport controller the window's buttons use. Nothing
 * reaches the bus until registerOnSessionBus succeeds. From then on, transport and volume changes
 * call notifyChanges, which compares a snapshot of the player properties with the previous one and
 * sends PropertiesChanged with only the differences. Position is left out of that snapshot; jumps
 * reach clients through seeked, which the player adaptor relays as Seeked. Times come from the
 * engine in milliseconds and go out in microseconds.
 */
#include "ui/mpris/mpris_service.h"

#include "audio/audio_engine.h"
#include "library/library.h"
#include "library/native_names.h"
#include "player/playlist.h"
#include "ui/mpris/mpris_player_adaptor.h"
#include "ui/mpris/mpris_root_adaptor.h"
#include "ui/transport/transport_controller.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileInfo>
#include <QMainWindow>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

// The referenced objects must outlive the service; window and volumeSlider may be null, which
// makes quit and setVolume do nothing and volume read as 0.
MprisService::MprisService(QWidget* window, QSlider* volumeSlider, TransportController& transport, AudioEngine& engine,
                           Library& library, Playlist& playlist, QObject* parent)
    : QObject(parent), window_(window), volumeSlider_(volumeSlider), transport_(transport), engine_(engine),
      library_(library), playlist_(playlist)
{
    // Both adaptors take this object as parent, are deleted with it, and are exported through the
    // ExportAdaptors flag at registration.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    connect(&transport_, &TransportController::playbackStateChanged, this, &MprisService::notifyChanges);
    connect(&transport_, &TransportController::currentTrackChanged, this, &MprisService::notifyChanges);
    connect(&transport_, &TransportController::seeked, this, &MprisService::notifySeeked);
    if (volumeSlider_)
        connect(volumeSlider_, &QSlider::valueChanged, this, &MprisService::notifyChanges);
}

MprisService::~MprisService()
{
    // serviceName_ is set only after a full registration, so an unregistered service touches
    // nothing on the bus.
    if (!serviceName_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        bus.unregisterService(serviceName_);
    }
}

bool MprisService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is registered before the name, so the path already answers once the name is
    // visible.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors))
        return false;
    QString name = QString::fromLatin1(kBaseName);
    if (!bus.registerService(name)) {
        // Another player took the plain name: MPRIS asks for an instance suffix.
        name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(QString::fromLatin1(kObjectPath));
            return false;
        }
    }
    serviceName_ = name;
    // An empty snapshot makes every property compare as changed, so the first notification
    // announces all of them.
    last_.clear();
    notifyChanges();
    return true;
}

QString MprisService::playbackStatus() const
{
    if (!engine_.hasFile())
        return QStringLiteral("Stopped");
    if (engine_.isPlaying())
        return QStringLiteral("Playing");
    // A loaded but idle file at position 0 reads as Stopped; after any progress it reads as
    // Paused.
    return engine_.positionMs() > 0 ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

QString MprisService::trackId() const
{
    if (!engine_.hasFile())
        return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
    // A negative current index is clamped, so it reads as track 0.
    return QStringLiteral("/org/sorvane/track/%1").arg(std::max(0, playlist_.currentIndex()));
}

QVariantMap MprisService::metadata() const
{
    QVariantMap m;
    m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId())));
    if (!engine_.hasFile())
        return m;
    const QString path = engine_.currentPath();
    m.insert(QStringLiteral("mpris:length"), qlonglong(engine_.durationMs()) * 1000);
    m.insert(QStringLiteral("xesam:title"), readableName(QFileInfo(path).completeBaseName()));
    m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(path).toString());
    const QString credits = library_.creditsText(path);
    if (!credits.isEmpty())
        m.insert(QStringLiteral("xesam:artist"), QStringList{credits});
    return m;
}

qint64 MprisService::positionUs() const { return engine_.hasFile() ? engine_.positionMs() * 1000 : 0; }

double MprisService::volume() const { return volumeSlider_ ? volumeSlider_->value() / 100.0 : 0.0; }

void MprisService::setVolume(double volume)
{
    if (volumeSlider_)
        volumeSlider_->setValue(int(std::lround(std::clamp(volume, 0.0, 1.0) * 100)));
}

bool MprisService::canGoNext() const
{
    if (playlist_.isEmpty())
        return false;
    // With no current track, any non-empty playlist can advance; otherwise a negative nextIndex
    // means there is nothing after the current track.
    return playlist_.currentIndex() < 0 || playlist_.nextIndex(true) >= 0;
}

bool MprisService::canGoPrevious() const { return !playlist_.isEmpty(); }

bool MprisService::canPlay() const { return !playlist_.isEmpty(); }

bool MprisService::canSeek() const { return engine_.hasFile(); }

QString MprisService::loopStatus() const
{
    switch (playlist_.mode()) {
    case PlayMode::RepeatOne:
        return QStringLiteral("Track");
    case PlayMode::RepeatAll:
        return QStringLiteral("Playlist");
    default:
        // Shuffle and any other mode report None; shuffle is reported separately by shuffle().
        return QStringLiteral("None");
    }
}

bool MprisService::shuffle() const { return playlist_.mode() == PlayMode::Shuffle; }

// With nothing queued CanPlay is false and a call has no effect: a media key
// never opens the window's file picker.
void MprisService::play()
{
    // play and pause each act only in the state they change, since both go through the same
    // toggle; playPause toggles whenever something is queued.
    if (!engine_.isPlaying() && !playlist_.isEmpty())
        transport_.onPlayPause();
}

void MprisService::pause()
{
    if (engine_.isPlaying())
        transport_.onPlayPause();
}

void MprisService::playPause()
{
    if (!playlist_.isEmpty())
        transport_.onPlayPause();
}

void MprisService::stop() { transport_.onStop(); }

void MprisService::next() { transport_.onNext(); }

void MprisService::previous() { transport_.onPrev(); }

void MprisService::seek(qint64 offsetUs)
{
    if (!engine_.hasFile())
        return;
    // The microsecond offset is truncated to milliseconds. Example: position 10000 with offset
    // -15000000 gives -5000, which is clamped to 0 below.
    const qint64 target = engine_.positionMs() + offsetUs / 1000;
    // Seeking past the end counts as Next.
    if (target >= engine_.durationMs() && engine_.durationMs() > 0) {
        transport_.onNext();
        return;
    }
    transport_.seekToMs(std::max<qint64>(0, target));
}

void MprisService::setPosition(const QString& id, qint64 positionUs)
{
    // Requests for another track id, a negative position, or a position beyond the duration are
    // ignored; exactly the duration is accepted.
    if (!engine_.hasFile() || id != trackId() || positionUs < 0 || positionUs / 1000 > engine_.durationMs())
        return;
    transport_.seekToMs(positionUs / 1000);
}

void MprisService::raise() { emit raiseRequested(); }

void MprisService::quit()
{
    if (window_)
        window_->close();
}

void MprisService::notifyChanges()
{
    if (serviceName_.isEmpty())
        return;
    const QVariantMap now{
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("CanGoNext"), canGoNext()},
        {QStringLiteral("CanGoPrevious"), canGoPrevious()},
        {QStringLiteral("CanPlay"), canPlay()},
        {QStringLiteral("CanSeek"), canSeek()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
    };
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (last_.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    last_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument is the list of invalidated properties, always empty here because changed
    // values are sent in full.
    signal << kPlayerInterface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisService::notifySeeked()
{
    emit seeked(positionUs());
}
