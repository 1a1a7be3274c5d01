/*
 * A modal prompt for a section name: an editable combo of preset part names whose edit text starts
 * as the caller's name, fully selected so typing replaces it. ask() runs it and writes the trimmed
 * text back only when accepted.
 */
#include "ui/sections/section_name_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SectionNameDialog::SectionNameDialog(const QString& title, const QString& name, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("sectionNameDialog"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("段落名称："));
    layout->addWidget(label);
    nameBox_ = new QComboBox;
    nameBox_->setObjectName(QStringLiteral("sectionNameBox"));
    nameBox_->setEditable(true);
    // Typed names are never added to the list, so the presets stay the same.
    nameBox_->setInsertPolicy(QComboBox::NoInsert);
    nameBox_->addItems(presets());
    // Set after addItems, so the caller's name shows instead of the first preset, even when it is
    // no preset.
    nameBox_->setEditText(name);
    nameBox_->setAccessibleName(QStringLiteral("段落名称"));
    // The inner line edit gets the same accessible name, as that is where focus lands.
    nameBox_->lineEdit()->setAccessibleName(QStringLiteral("段落名称"));
    nameBox_->setMinimumWidth(220);
    label->setBuddy(nameBox_);
    layout->addWidget(nameBox_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Selection and focus come last, once the widgets are in place.
    nameBox_->lineEdit()->selectAll();
    nameBox_->setFocus();
}

// Built once on first call; saveAbAsSection takes its first entry as the default name.
const QStringList& SectionNameDialog::presets()
{
    static const QStringList kPresets{QStringLiteral("前奏"), QStringLiteral("主歌"), QStringLiteral("副歌"),
                                      QStringLiteral("间奏"), QStringLiteral("独奏"), QStringLiteral("尾奏"),
                                      QStringLiteral("桥段")};
    return kPresets;
}

// Trimmed, so a name of only spaces comes back empty.
QString SectionNameDialog::name() const { return nameBox_->currentText().trimmed(); }

bool SectionNameDialog::ask(QWidget* parent, const QString& title, QString* name)
{
    // name must point to a valid string; it seeds the box.
    SectionNameDialog dialog(title, *name, parent);
    // On cancel *name keeps its old value.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *name = dialog.name();
    return true;
}
