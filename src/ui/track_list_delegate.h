#pragma once

#include "ui/track_palette.h"

#include <QStyledItemDelegate>

// Paints the song list's cells flat in the look's colours, without a focus frame.
class TrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TrackListDelegate(QObject* parent = nullptr);

    void setPalette(const TrackPalette& palette) { palette_ = palette; }
    const TrackPalette& palette() const { return palette_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TrackPalette palette_;
};
