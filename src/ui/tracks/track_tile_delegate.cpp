/*
 * Paints a song tile from its item roles alone. The tile is drawn as a soft shadow, a gradient
 * rounded face with a highlight line and outline, an optional played bar clipped to the face, a
 * bold name line, and a muted meta line with key and duration. Colours come from the look swatch,
 * or a fixed one if set. Two free helpers give the face and bar rectangles used by paint. Every
 * tile has the same fixed size.
 */
#include "ui/tracks/track_tile_delegate.h"

#include "ui/tracks/track_roles.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

// For a 176×90 item at the origin, the face is x 5 to 171 and y 3 to 82 (166×79): the insets, then
// shifted up one pixel.
QRectF trackTileFaceRect(const QRectF& itemRect)
{
    return itemRect.adjusted(5, 4, -5, -7).translated(0, -1);
}

// The bar is the bottom 6.5 px of the face at full width. Paint clips it to the rounded face, so
// its lower corners follow the 10 px radius.
QRectF trackTilePlayedBarRect(const QRectF& face)
{
    return QRectF(face.left(), face.bottom() - 6.5, face.width(), 6.5);
}

QColor mixRgb(const QColor& a, const QColor& b, double t)
{
    return mixLookColors(a, b, t);
}

namespace {

// With no icon, ten points alternate between the outer radius and 0.45 of it, starting straight up
// and stepping 36°. In a 12 px square that is radius 6 and 2.7.
void paintStar(QPainter* painter, const QRect& square, const QIcon& icon)
{
    if (!icon.isNull()) {
        icon.paint(painter, square, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        return;
    }
    // Without the drawn icon set, a plain five-pointed star in the same place.
    QPolygonF star;
    const QPointF c = QRectF(square).center();
    const double outer = square.width() / 2.0;
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? outer * 0.45 : outer;
        const double a = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(kTrackStarColor);
    painter->drawPolygon(star);
    painter->restore();
}

} // namespace

TrackTileDelegate::TrackTileDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The size ignores the option and index, so every tile takes the same grid cell.
QSize TrackTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return kTrackTileSize;
}

void TrackTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const LookSwatch p = swatch();
    const bool missing = index.data(kTrackRoleMissing).toBool();
    const bool favorite = index.data(kTrackRoleFavorite).toBool();
    const bool played = index.data(kTrackRolePlayed).toBool();
    const QString name = index.data(kTrackRoleName).toString();
    const QString key = index.data(kTrackRoleKey).toString();
    const QString duration = index.data(kTrackRoleDuration).toString();
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;

    // This save pairs with the final restore, so antialiasing and the pens set here do not reach
    // other items.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QRectF r(option.rect);
    // The shadow uses the face's insets without the upward shift and drops 2.2 px, so it shows
    // about 3.2 px below the face. It is darker on dark looks.
    const QRectF card = r.adjusted(5, 4, -5, -7);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, p.dark ? 110 : 36));
    painter->drawRoundedRect(card.translated(0, 2.2), 10, 10);

    const QRectF face = trackTileFaceRect(r);
    QPainterPath facePath;
    facePath.addRoundedRect(face, 10, 10);

    QColor top = mixRgb(p.field, Qt::white, p.dark ? 0.10 : 0.28);
    QColor bottom = mixRgb(p.field, Qt::black, p.dark ? 0.22 : 0.10);
    // Selection wins over hover. Both replace only the gradient's ends; the face path stays the
    // same.
    if (selected) {
        top = mixRgb(p.sel, Qt::white, p.dark ? 0.10 : 0.16);
        bottom = mixRgb(p.sel, Qt::black, 0.08);
    } else if (hovered) {
        top = mixRgb(p.sheet, Qt::white, p.dark ? 0.14 : 0.20);
        bottom = mixRgb(p.field, Qt::black, 0.06);
    }
    QLinearGradient gradient(face.topLeft(), face.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter->fillPath(facePath, gradient);

    painter->setPen(QPen(mixRgb(top, Qt::white, p.dark ? 0.28 : 0.65), 1.1));
    // The line starts and ends 11 px in from the sides so it stays inside the 10 px rounded
    // corners.
    painter->drawLine(QPointF(face.left() + 11, face.top() + 1.2), QPointF(face.right() - 11, face.top() + 1.2));

    painter->setBrush(Qt::NoBrush);
    painter->setPen(selected ? QPen(p.accent, 1.6) : QPen(p.edge, 1.0));
    painter->drawRoundedRect(face, 10, 10);

    // The nested save limits the clip to the bar alone, leaving the text unclipped.
    if (played) {
        painter->save();
        painter->setClipPath(facePath);
        painter->fillRect(trackTilePlayedBarRect(face), p.accent);
        painter->restore();
    }

    const QRectF content = face.adjusted(10, 8, -10, -8);
    // The name takes the top 56% of the content area. With a 79 px face, the content is 63 px
    // tall, so the name gets about 35 px and the meta line about 28 px.
    QRectF nameRect(content.left(), content.top(), content.width(), 0.56 * content.height());
    // The name is shortened by 14 px to leave room for a 12 px star set 20 px in from the face's
    // right edge and 7 px down.
    if (favorite) {
        nameRect.setRight(nameRect.right() - 14);
        paintStar(painter, QRect(int(face.right() - 20), int(face.top() + 7), 12, 12), starIcon_);
    }

    QFont nameFont = option.font;
    nameFont.setBold(true);
    painter->setFont(nameFont);
    // The missing role also covers unplayable songs, so both dim the name.
    painter->setPen(missing ? p.muted : p.ink);
    // Eliding in the middle keeps both the start and the end of a long name visible.
    const QString shown = QFontMetricsF(nameFont).elidedText(name, Qt::ElideMiddle, nameRect.width());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);

    const QRectF meta(content.left(), nameRect.bottom(), content.width(), content.bottom() - nameRect.bottom());
    QFont metaFont = option.font;
    metaFont.setBold(false);
    // Fonts sized in pixels report a point size of -1, so only point-sized fonts are shrunk: by
    // half a point, never below 8.
    if (option.font.pointSizeF() > 0)
        metaFont.setPointSizeF(std::max(8.0, option.font.pointSizeF() - 0.5));
    painter->setFont(metaFont);
    painter->setPen(p.muted);
    // Key and duration share one rectangle and differ only in alignment, so they sit at opposite
    // ends of the same line.
    painter->drawText(meta, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      key.isEmpty() ? QStringLiteral("—") : key);
    painter->drawText(meta, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, duration);

    painter->restore();
}
