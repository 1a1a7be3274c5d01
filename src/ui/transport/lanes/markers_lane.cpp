/*
 * Paints the A and B loop marks and the playhead over the plot, and lets the user drag either loop
 * mark. A press picks the mark within kHandlePx of the pointer and remembers the other mark as
 * fixed. Each move and the release report the resulting range through LaneHost::changeLoopRange,
 * so the lane keeps only drag state. A negative time means that mark is unset.
 */
#include "ui/transport/lanes/markers_lane.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

const QColor kMarkerColor(46, 196, 140);
const QColor kPlayheadColor(235, 80, 80);

} // namespace

void MarkersLane::paint(QPainter& p, const WaveView& view) const
{
    const QRect& plot = view.plot;
    const int top = plot.top(), bottom = plot.top() + plot.height();
    p.save();
    p.setClipRect(plot);
    p.setPen(QPen(kMarkerColor, 1));
    // xa is computed even when A is unset, but it is used only when A is set.
    const int xa = view.xAtMs(view.loopStartMs);
    if (view.loopStartMs >= 0) {
        p.drawLine(xa, top, xa, bottom);
        p.drawText(QPoint(xa + 3, top + 14), QStringLiteral("A"));
    }
    if (view.loopEndMs >= 0) {
        const int xb = view.xAtMs(view.loopEndMs);
        p.drawLine(xb, top, xb, bottom);
        // With A set, the B label sits 10 px left of B but at least 12 px right of A: xa=100,
        // xb=105 gives max(95,112)=112.
        const int lx = view.loopStartMs < 0 ? xb + 3 : std::max(xb - 10, xa + 12);
        p.drawText(QPoint(lx, top + 14), QStringLiteral("B"));
    }
    // The playhead is drawn once a duration is known or the playhead has moved past 0.
    if (view.durationMs > 0 || view.playheadMs > 0) {
        const int xp = view.xAtMs(view.playheadMs);
        p.setPen(QPen(kPlayheadColor, 2, Qt::SolidLine));
        p.drawLine(xp, top, xp, bottom);
    }
    p.restore();
}

int MarkersLane::handleHit(const WaveView& view, int x)
{
    // An unset mark gets a distance of kHandlePx+1, so it can never be hit. Ties go to A; the
    // result is 1 for A, 2 for B and 0 for none.
    const int da = view.loopStartMs >= 0 ? std::abs(x - view.xAtMs(view.loopStartMs)) : kHandlePx + 1;
    const int db = view.loopEndMs >= 0 ? std::abs(x - view.xAtMs(view.loopEndMs)) : kHandlePx + 1;
    if (da <= kHandlePx && da <= db)
        return 1;
    if (db <= kHandlePx)
        return 2;
    return 0;
}

QPair<qint64, qint64> MarkersLane::draggedRange(const WaveView& view, int x) const
{
    const qint64 cursor = view.msAtX(x);
    if (fixedMarkMs_ < 0)
        return dragged_ == 1 ? qMakePair(cursor, qint64(-1)) : qMakePair(qint64(-1), cursor);
    return qMakePair(std::min(fixedMarkMs_, cursor), std::max(fixedMarkMs_, cursor));
}

bool MarkersLane::press(QPointF pos, const WaveView& view, LaneHost&)
{
    dragged_ = handleHit(view, int(pos.x()));
    if (dragged_ == 0)
        return false;
    // The mark that is not dragged stays fixed for the rest of the drag.
    fixedMarkMs_ = dragged_ == 1 ? view.loopEndMs : view.loopStartMs;
    return true;
}

void MarkersLane::move(QPointF pos, const WaveView& view, LaneHost& host)
{
    const auto r = draggedRange(view, int(pos.x()));
    host.changeLoopRange(r.first, r.second);
}

void MarkersLane::release(QPointF pos, const WaveView& view, LaneHost& host)
{
    // Worked out before the drag ends (it needs to know which mark moved);
    // announced after, so the owner sees the drag over and stores the marks.
    const auto r = draggedRange(view, int(pos.x()));
    dragged_ = 0;
    fixedMarkMs_ = -1;
    host.changeLoopRange(r.first, r.second);
}

std::optional<Qt::CursorShape> MarkersLane::cursorAt(QPointF pos, const WaveView& view) const
{
    if (handleHit(view, int(pos.x())) != 0)
        return Qt::SizeHorCursor;
    return std::nullopt;
}
