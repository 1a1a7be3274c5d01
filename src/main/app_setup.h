#pragma once

#include <QString>

class QApplication;
class QSettings;

// Copies every key of `legacy` into `current` when `current` is empty and `legacy`
// is not; returns the number of keys copied. The legacy store is left unchanged.
int copyLegacyPreferences(QSettings& legacy, QSettings& current);
// The same between the default store and the one of the program's former identity.
int migrateLegacyIdentity();
// The Chinese button translator first, then the toolkit's own catalogs.
void installQtTranslations(QApplication& app);
