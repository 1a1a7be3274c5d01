#pragma once

#include <QDialogButtonBox>

class QMessageBox;
class QPushButton;
class QWidget;

// Every dialog of the program gets Chinese standard button texts and the accent look
// of the application's own dialogs on its accept button, just after it is shown.

// Ok, Save, Save All, Open, Yes, Yes to All, Retry, Apply.
bool isPrimaryDialogButton(QDialogButtonBox::StandardButton button);
// Re-applies the style so that a changed object name takes effect at once.
void polishWidgetStyle(QWidget* widget);
// Primary buttons get the accent object name; no button is an auto-default (a reflexive
// Enter or Space must not confirm). The key dialog's "keyCell" buttons are left alone.
void styleLikeKeyPickDialog(QPushButton* button, bool primary);
void applyTranslatedStandardButtons(QDialogButtonBox* box);
void applyMessageBoxButtonStyle(QMessageBox* box);
