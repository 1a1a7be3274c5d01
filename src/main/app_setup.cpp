/*
 * Startup helpers for two jobs. The first copies preferences from the former settings identity
 * into an empty current store. The second installs translators for the toolkit's own texts, with
 * the Chinese button translator installed first.
 */
#include "main/app_setup.h"

#include "main/platform_button_translator.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

int copyLegacyPreferences(QSettings& legacy, QSettings& current)
{
    // Any key in the current store stops the copy, so once settings exist the legacy ones are
    // never brought over again.
    if (!current.allKeys().isEmpty())
        return 0;
    const QStringList keys = legacy.allKeys();
    for (const QString& key : keys)
        current.setValue(key, legacy.value(key));
    // The store is synced only when something was written.
    if (!keys.isEmpty())
        current.sync();
    return int(keys.size());
}

int migrateLegacyIdentity()
{
    QSettings current;
    QSettings legacy(QStringLiteral("tavelin"), QStringLiteral("Tavelin播放器"));
    return copyLegacyPreferences(legacy, current);
}

void installQtTranslations(QApplication& app)
{
    QCoreApplication::installTranslator(new PlatformButtonTranslator(&app));
    const QStringList dirs{QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    // Each catalog is taken from the first directory that holds it for the system locale. A
    // translator that loaded nothing is deleted instead of installed. Installed later, these are
    // consulted before the button translator.
    for (const QString& catalog : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
        auto* translator = new QTranslator(&app);
        bool loaded = false;
        for (const QString& dir : dirs) {
            if (translator->load(QLocale::system(), catalog, QStringLiteral("_"), dir)) {
                loaded = true;
                break;
            }
        }
        if (loaded)
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
}
