/*
 * Paints one song-list cell by hand from the style option filled in for its index. It paints a
 * flat background chosen by state, then the icon, then one elided line of text. The text pen
 * depends on selection, the item's foreground and the key-estimate role that TrackRowItem answers.
 */
#include "ui/tracks/track_list_delegate.h"

#include "ui/tracks/track_roles.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

TrackListDelegate::TrackListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void TrackListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // With no widget in the option, the application style gives the icon and text rectangles.
    const QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    const LookSwatch look = swatch();

    QColor background;
    // Selection beats hover, and hover beats alternating rows, so a hovered selected row keeps the
    // selection colour.
    if (opt.state & QStyle::State_Selected)
        background = look.sel;
    else if (opt.state & QStyle::State_MouseOver)
        background = look.sheet;
    else if (opt.features & QStyleOptionViewItem::Alternate)
        background = opt.palette.color(QPalette::AlternateBase);
    else
        background = opt.palette.color(QPalette::Base);
    painter->fillRect(opt.rect, background);

    // The icon is drawn only in the style's decoration rectangle, so cells without an icon keep
    // their full width for text.
    if (!opt.icon.isNull()) {
        const QRect iconRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, opt.widget);
        opt.icon.paint(painter, iconRect, opt.decorationAlignment);
    }
    if (!opt.text.isEmpty()) {
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        // The save and restore keep this cell's font and pen from reaching the cells painted after
        // it.
        painter->save();
        painter->setFont(opt.font);
        // A missing song's grey arrives as the item's foreground in the palette's text colour.
        QColor pen = (opt.state & QStyle::State_Selected) ? look.ink : opt.palette.color(QPalette::Text);
        // A detected key nobody confirmed reads as a hint, unless the song is missing (grey wins).
        if (index.data(kTrackRoleEstimate).toBool() && !index.data(Qt::ForegroundRole).isValid())
            pen = look.muted;
        painter->setPen(pen);
        // The text is shortened to the text rectangle's width in the option's elide mode. Together
        // with TextSingleLine, a long name never wraps into the next row.
        const QString text = opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
        painter->drawText(textRect, int(opt.displayAlignment) | Qt::TextSingleLine, text);
        painter->restore();
    }
}
