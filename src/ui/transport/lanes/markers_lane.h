#pragma once

#include <QPair>

#include "ui/transport/lanes/waveform_lane.h"

// The A/B markers with their letters and the playhead line, drawn over the
// peaks; a press near a marker drags it.
class MarkersLane : public WaveformLane {
public:
    static constexpr int kHandlePx = 8;

    // True while a marker is being dragged.
    bool dragging() const { return dragged_ != 0; }

    Fit fit() const override { return Fit::OverPlot; }
    void paint(QPainter& p, const WaveView& view) const override;
    bool press(QPointF pos, const WaveView& view, LaneHost& host) override;
    void move(QPointF pos, const WaveView& view, LaneHost& host) override;
    void release(QPointF pos, const WaveView& view, LaneHost& host) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF pos, const WaveView& view) const override;

private:
    // 0 none, 1 A, 2 B: the nearer of the marks in reach.
    static int handleHit(const WaveView& view, int x);
    // The range a drag to x gives: the other mark stays where it was at the
    // press, and the pair comes out ordered.
    QPair<qint64, qint64> draggedRange(const WaveView& view, int x) const;

    int dragged_ = 0;
    qint64 fixedMarkMs_ = -1; // the mark not being dragged, as it was at the press
};
