#pragma once

#include <QPointF>
#include <QRect>
#include <QString>
#include <Qt>

#include <optional>

#include "ui/transport/lanes/lane_host.h"
#include "ui/transport/lanes/wave_view.h"

class QPainter;

// One layer of the waveform strip. The strip stacks its lanes from top to
// bottom, each in a band of rows of its own or drawn over the peaks' band,
// paints them in that order and gives a press to the topmost lane on those
// rows that takes it; that lane then gets the moves and the release.
class WaveformLane {
public:
    enum class Fit {
        Band,     // rows of its own, bandHeight high (0: not shown)
        Stretch,  // the rows the bands leave: the peaks' plot
        OverPlot, // the plot's rows, drawn over the lane before it
    };

    virtual ~WaveformLane() = default;

    virtual Fit fit() const = 0;
    virtual int bandHeight(const WaveView&) const { return 0; }
    void setRect(const QRect& rect) { rect_ = rect; }
    // The rows the lane answers for, across the whole strip.
    const QRect& rect() const { return rect_; }

    virtual void paint(QPainter& p, const WaveView& view) const = 0;

    // A left press on the lane's rows: true when the lane takes it.
    virtual bool press(QPointF, const WaveView&, LaneHost&) { return false; }
    virtual void move(QPointF, const WaveView&, LaneHost&) {}
    virtual void release(QPointF, const WaveView&, LaneHost&) {}
    virtual bool doubleClick(QPointF, const WaveView&, LaneHost&) { return false; }
    // The pointer's shape over pos with no button held; none: the lane has no say.
    virtual std::optional<Qt::CursorShape> cursorAt(QPointF, const WaveView&) const { return std::nullopt; }
    virtual QString toolTipAt(QPointF, const WaveView&) const { return {}; }

private:
    QRect rect_;
};
