#pragma once

#include "ui/looks/look.h"

#include <optional>

#include <QStyledItemDelegate>

// Paints the song list's cells flat in the look's colours, without a focus frame.
class TrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackListDelegate(QObject* parent = nullptr);

    // Paints in the current look unless a swatch is set.
    void setSwatch(const LookSwatch& swatch) { swatch_ = swatch; }
    LookSwatch swatch() const { return swatch_ ? *swatch_ : lookSwatch(currentLook()); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::optional<LookSwatch> swatch_;
};
