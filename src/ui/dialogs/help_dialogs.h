#pragma once

#include <QObject>
#include <QString>

class QWidget;

// The help menu's dialogs: the shortcut list, the About box and the licence viewer.
class HelpDialogs : public QObject {
    Q_OBJECT
public:
    // Documents are read from `licensesDir`; empty means "licenses" beside the program.
    explicit HelpDialogs(QWidget* window, const QString& licensesDir = QString());

    static QString shortcutsText();
    QString aboutText() const;
    // The document's text, or "无法读取该文档。" when it cannot be read.
    QString licenseText(const QString& fileName) const;

public slots:
    void onShortcuts();
    void onAbout();
    void showLicenseDocument(const QString& title, const QString& fileName);

private:
    QWidget* window_;
    QString licensesDir_;
};
