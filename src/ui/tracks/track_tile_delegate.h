#pragma once

#include "ui/looks/look.h"

#include <optional>

#include <QIcon>
#include <QRectF>
#include <QStyledItemDelegate>

// The tile's visible card inside its item rectangle.
QRectF trackTileFaceRect(const QRectF& itemRect);
// The played bar along the bottom of a tile's face.
QRectF trackTilePlayedBarRect(const QRectF& face);
// Per channel b*t + a*(1-t), truncated, opaque.
QColor mixRgb(const QColor& a, const QColor& b, double t);

// Paints a song tile entirely from its item roles: card, name, key, duration,
// favourite star and played bar.
class TrackTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackTileDelegate(QObject* parent = nullptr);

    // Paints in the current look unless a swatch is set.
    void setSwatch(const LookSwatch& swatch) { swatch_ = swatch; }
    LookSwatch swatch() const { return swatch_ ? *swatch_ : lookSwatch(currentLook()); }
    void setStarIcon(const QIcon& icon) { starIcon_ = icon; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::optional<LookSwatch> swatch_;
    QIcon starIcon_;
};
