#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

bool isTraditionalChinese(const QLocale& locale);
// The Chinese label of a standard button's English source text; empty for other texts.
QString chineseStandardButtonText(const QString& source, bool traditional);
// The label for the locale's language: Chinese ones get chineseStandardButtonText,
// any other language an empty string (the toolkit keeps its own text).
QString standardButtonTextFor(const char* source, const QLocale& locale);

// Supplies Chinese standard button texts where the toolkit's catalogs are missing or
// have no entry. Installed first, so loaded catalogs win.
class PlatformButtonTranslator : public QTranslator {
    Q_OBJECT
public:
    // `locale` stands in for the system locale (tests).
    explicit PlatformButtonTranslator(QObject* parent = nullptr, const QLocale& locale = QLocale::system());

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    QLocale locale_;
};
