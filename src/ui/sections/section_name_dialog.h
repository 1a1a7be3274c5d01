#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

// Asks for a section's name: the usual names of a song's parts to pick from,
// or any text typed in.
class SectionNameDialog : public QDialog {
    Q_OBJECT
public:
    SectionNameDialog(const QString& title, const QString& name, QWidget* parent = nullptr);

    static const QStringList& presets();
    QString name() const;
    QComboBox* nameBox() const { return nameBox_; }

    // Modal; false when cancelled.
    static bool ask(QWidget* parent, const QString& title, QString* name);

private:
    QComboBox* nameBox_ = nullptr;
};
