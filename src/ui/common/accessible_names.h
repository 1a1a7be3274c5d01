#pragma once

#include <QString>

class QWidget;

// Names for assistive tools. An icon-only control says what it does only in
// its tooltip, whose words change with its state ("播放" / "暂停", "· 00:12"):
// the name follows them.

// The tooltip's words: what the control does is its name, the part after "·"
// (a time, a device) its description; a shortcut hint after two spaces is dropped.
QString accessibleNameOfTip(const QString& tip);
QString accessibleDescriptionOfTip(const QString& tip);

// Names the widget from its tooltip now and whenever the tooltip changes.
void nameFromToolTip(QWidget* widget);
