/*
 * Passes every event to the base application first and, on a Show event, relabels the buttons of a
 * standard button box or restyles those of a message box.
 */
#include "main/sorvane_application.h"

#include "ui/dialogs/dialog_styling.h"

#include <QDialogButtonBox>
#include <QMessageBox>

SorvaneApplication::SorvaneApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool SorvaneApplication::notify(QObject* receiver, QEvent* event)
{
    // The base handler runs first, so the relabelling comes after the widget's own show handling,
    // and its result is returned unchanged.
    const bool result = QApplication::notify(receiver, event);
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QDialogButtonBox*>(receiver))
            applyTranslatedStandardButtons(box);
        else if (auto* messageBox = qobject_cast<QMessageBox*>(receiver))
            applyMessageBoxButtonStyle(messageBox);
    }
    return result;
}
