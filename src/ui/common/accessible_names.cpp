/*
 * Gives icon-only widgets an accessible name and description taken from their tooltip, and keeps
 * them in step with it. nameFromToolTip applies the split once, then gives the widget a
 * ToolTipNamer filter, owned by the widget, that applies it again on each ToolTipChange.
 */
#include "ui/common/accessible_names.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace {

const QChar kValueMark(0x00B7); // "·"

void applyTip(QWidget* w)
{
    const QString tip = w->toolTip();
    w->setAccessibleName(accessibleNameOfTip(tip));
    w->setAccessibleDescription(accessibleDescriptionOfTip(tip));
}

class ToolTipNamer : public QObject {
public:
    explicit ToolTipNamer(QWidget* widget) : QObject(widget) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTipChange && watched == parent())
            applyTip(static_cast<QWidget*>(watched));
        // Returning false lets the event go on to the widget as usual.
        return false;
    }
};

} // namespace

QString accessibleNameOfTip(const QString& tip)
{
    // The text before the first "·", or the whole tip if there is none: "暂停 · 00:12" gives the
    // name "暂停" after trimming and the description "00:12".
    QString name = tip.section(kValueMark, 0, 0);
    // "设置或取消 A 点  [": the key hint after two spaces is no part of the name.
    const qsizetype hint = name.indexOf(QStringLiteral("  "));
    // Greater than zero: a tip that starts with two spaces is not cut down to nothing here.
    if (hint > 0)
        name.truncate(hint);
    return name.trimmed();
}

QString accessibleDescriptionOfTip(const QString& tip)
{
    const qsizetype mark = tip.indexOf(kValueMark);
    return mark < 0 ? QString() : tip.mid(mark + 1).simplified();
}

void nameFromToolTip(QWidget* widget)
{
    if (!widget)
        return;
    applyTip(widget);
    widget->installEventFilter(new ToolTipNamer(widget));
}
