#pragma once

#include <QString>

// Identity that selects the preference store and the data directory.
namespace AppIdentity {
inline const QString kOrganization = QStringLiteral("sorvane");
inline const QString kApplication = QStringLiteral("Sorvane播放器");
inline const QString kWindowTitle = QStringLiteral("Sorvane播放器");
inline const QString kVersion = QStringLiteral("0.10.244");
}
