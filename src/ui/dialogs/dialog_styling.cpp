/*
 * Gives dialog buttons translated standard labels and the accent styling. Standard buttons are
 * matched to their untranslated labels, relabelled through the application translator and then
 * styled, while message box buttons are styled by their role. Both paths end in
 * styleLikeKeyPickDialog, which renames accept-type buttons and repolishes them so the stylesheet
 * picks up the new name.
 */
#include "ui/dialogs/dialog_styling.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace {

// Pairs a standard button with its untranslated label, mnemonic ampersand included, which is also
// the translation key.
struct StandardButtonSource {
    QDialogButtonBox::StandardButton button;
    const char* source;
};

// The toolkit looks up these labels in the context "QPlatformTheme".
constexpr StandardButtonSource kStandardButtons[] = {
    {QDialogButtonBox::Ok, "OK"},
    {QDialogButtonBox::Save, "Save"},
    {QDialogButtonBox::SaveAll, "Save All"},
    {QDialogButtonBox::Open, "Open"},
    {QDialogButtonBox::Yes, "&Yes"},
    {QDialogButtonBox::YesToAll, "Yes to &All"},
    {QDialogButtonBox::No, "&No"},
    {QDialogButtonBox::NoToAll, "N&o to All"},
    {QDialogButtonBox::Abort, "Abort"},
    {QDialogButtonBox::Retry, "Retry"},
    {QDialogButtonBox::Ignore, "Ignore"},
    {QDialogButtonBox::Close, "Close"},
    {QDialogButtonBox::Cancel, "Cancel"},
    {QDialogButtonBox::Discard, "Discard"},
    {QDialogButtonBox::Help, "Help"},
    {QDialogButtonBox::Apply, "Apply"},
    {QDialogButtonBox::Reset, "Reset"},
    {QDialogButtonBox::RestoreDefaults, "Restore Defaults"},
};

} // namespace

bool isPrimaryDialogButton(QDialogButtonBox::StandardButton button)
{
    // Cancel, No, Close, Discard, Abort and every other remaining button are not primary.
    switch (button) {
    case QDialogButtonBox::Ok:
    case QDialogButtonBox::Save:
    case QDialogButtonBox::SaveAll:
    case QDialogButtonBox::Open:
    case QDialogButtonBox::Yes:
    case QDialogButtonBox::YesToAll:
    case QDialogButtonBox::Retry:
    case QDialogButtonBox::Apply:
        return true;
    default:
        return false;
    }
}

void polishWidgetStyle(QWidget* widget)
{
    if (!widget || !widget->style())
        return;
    // Unpolishing first makes the style drop what it applied, so object-name selectors are
    // evaluated again; a null widget or style is a no-op.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void styleLikeKeyPickDialog(QPushButton* button, bool primary)
{
    if (!button || button->objectName() == QLatin1String("keyCell"))
        return;
    // Non-primary buttons keep whatever object name they already had; nothing is cleared.
    if (primary)
        button->setObjectName(QStringLiteral("primaryPlay"));
    button->setAutoDefault(false);
    polishWidgetStyle(button);
}

void applyTranslatedStandardButtons(QDialogButtonBox* box)
{
    if (!box)
        return;
    for (const StandardButtonSource& entry : kStandardButtons) {
        QPushButton* button = box->button(entry.button);
        if (!button)
            continue;
        const QString source = QString::fromLatin1(entry.source);
        const QString label = QCoreApplication::translate("QPlatformTheme", entry.source);
        const QString text = button->text();
        // The label is replaced only while the button still shows the untranslated text, with or
        // without its ampersand, or the text OK, so a custom text is kept; for example a Yes
        // button showing "Yes" matches "&Yes" once the ampersand is removed.
        if (!label.isEmpty() &&
            (text == source || text == QString(source).remove(QLatin1Char('&')) || text == QLatin1String("OK")))
            button->setText(label);
        // Every button present in the box is styled, relabelled or not.
        styleLikeKeyPickDialog(button, isPrimaryDialogButton(entry.button));
    }
}

void applyMessageBoxButtonStyle(QMessageBox* box)
{
    if (!box)
        return;
    for (QAbstractButton* b : box->buttons()) {
        auto* button = qobject_cast<QPushButton*>(b);
        if (!button)
            continue;
        // Accept and Yes roles count as primary; buttons that are not push buttons were skipped
        // above.
        const QMessageBox::ButtonRole role = box->buttonRole(b);
        styleLikeKeyPickDialog(button, role == QMessageBox::AcceptRole || role == QMessageBox::YesRole);
    }
}
