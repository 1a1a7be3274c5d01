/*
 * Forwards every D-Bus property read, write and method call on the Player interface to
 * MprisService, which holds the logic; positions and offsets pass through in microseconds. Because
 * it is constructed with the service as its parent, the adaptor is exported along with the
 * service's object and is deleted with it.
 */
#include "ui/mpris/mpris_player_adaptor.h"

#include "ui/mpris/mpris_service.h"

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service)
{
    // Relays the service's seeked signal as the bus signal Seeked, which clients use to resync
    // their position.
    connect(service_, &MprisService::seeked, this, [this](qint64 us) { emit Seeked(us); });
}

QString MprisPlayerAdaptor::playbackStatus() const { return service_->playbackStatus(); }

QString MprisPlayerAdaptor::loopStatus() const { return service_->loopStatus(); }

bool MprisPlayerAdaptor::shuffle() const { return service_->shuffle(); }

QVariantMap MprisPlayerAdaptor::metadata() const { return service_->metadata(); }

double MprisPlayerAdaptor::volume() const { return service_->volume(); }

void MprisPlayerAdaptor::setVolume(double volume) { service_->setVolume(volume); }

qlonglong MprisPlayerAdaptor::position() const { return service_->positionUs(); }

bool MprisPlayerAdaptor::canGoNext() const { return service_->canGoNext(); }

bool MprisPlayerAdaptor::canGoPrevious() const { return service_->canGoPrevious(); }

bool MprisPlayerAdaptor::canPlay() const { return service_->canPlay(); }

bool MprisPlayerAdaptor::canSeek() const { return service_->canSeek(); }

void MprisPlayerAdaptor::Play() { service_->play(); }

void MprisPlayerAdaptor::Pause() { service_->pause(); }

void MprisPlayerAdaptor::PlayPause() { service_->playPause(); }

void MprisPlayerAdaptor::Stop() { service_->stop(); }

void MprisPlayerAdaptor::Next() { service_->next(); }

void MprisPlayerAdaptor::Previous() { service_->previous(); }

void MprisPlayerAdaptor::Seek(qlonglong offset) { service_->seek(offset); }

// Only the path string of the track id is passed on; the service ignores the request unless it
// matches the current track.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position)
{
    service_->setPosition(trackId.path(), position);
}
