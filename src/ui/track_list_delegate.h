#pragma once

#include "ui/look.h"

#include <QStyledItemDelegate>

// Paints the song list's cells flat in the look's colours, without a focus frame.
class TrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackListDelegate(QObject* parent = nullptr);

    void setSwatch(const LookSwatch& swatch) { swatch_ = swatch; }
    const LookSwatch& swatch() const { return swatch_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    LookSwatch swatch_ = lookSwatch(currentLook());
};
