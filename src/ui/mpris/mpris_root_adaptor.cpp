/*
 * Answers the MPRIS root interface with fixed values (identity, desktop entry, the file scheme and
 * six audio MIME types) and forwards Raise and Quit to the service.
 */
#include "ui/mpris/mpris_root_adaptor.h"

#include "ui/mpris/mpris_service.h"

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisRootAdaptor::identity() const { return QStringLiteral("Sorvane播放器"); }

// Clients read this as the desktop file's name without its .desktop suffix.
QString MprisRootAdaptor::desktopEntry() const { return QStringLiteral("sorvane"); }

QStringList MprisRootAdaptor::supportedUriSchemes() const { return {QStringLiteral("file")}; }

QStringList MprisRootAdaptor::supportedMimeTypes() const
{
    return {QStringLiteral("audio/mpeg"), QStringLiteral("audio/flac"), QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/wav"),  QStringLiteral("audio/ogg"),  QStringLiteral("audio/mp4")};
}

void MprisRootAdaptor::Raise() { service_->raise(); }

void MprisRootAdaptor::Quit() { service_->quit(); }
