#pragma once

#include <QSettings>
#include <QString>

// A stored number outside its range reads as its default.
inline int intInRange(const QSettings& settings, const QString& key, int def, int lo, int hi)
{
    bool ok = false;
    const int v = settings.value(key, def).toInt(&ok);
    return ok && v >= lo && v <= hi ? v : def;
}
