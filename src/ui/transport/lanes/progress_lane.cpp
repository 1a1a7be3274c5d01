/*
 * Draws the two time texts and the whole-song progress groove: the track, the played fill, the A/B
 * band and the handle. It maps presses within the groove's horizontal reach to seeks on the
 * groove's own scale. That scale is msAtProgressX over the full duration, so zooming the plot
 * never changes what a groove press means. The band is a fixed kProgressTrackH tall.
 */
#include "ui/transport/lanes/progress_lane.h"

#include "ui/transport/waveform_widget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

int ProgressLane::bandHeight(const WaveView&) const { return WaveformWidget::kProgressTrackH; }

void ProgressLane::paint(QPainter& p, const WaveView& view) const
{
    p.save();
    const QRectF& groove = view.groove;
    p.setFont(view.timeFont);
    p.setPen(view.look.muted);
    const int w = view.timeLabelWidth;
    QRect leftText, rightText;
    if (view.waveVisible) {
        // Above the band, over the bottom of the peaks' plot, which bars leave empty.
        const int top = rect().top() - view.timeLabelHeight;
        leftText = QRect(int(std::lround(groove.left())), top, w, view.timeLabelHeight);
        rightText = QRect(int(std::lround(groove.right())) - w, top, w, view.timeLabelHeight);
    } else {
        const int pad = WaveformWidget::kSidePad;
        leftText = QRect(pad, rect().top(), w, rect().height());
        rightText = QRect(rect().right() + 1 - w - pad, rect().top(), w, rect().height());
    }
    p.drawText(leftText, Qt::AlignLeft | Qt::AlignVCenter, WaveformWidget::formatTimecode(view.playheadMs));
    p.drawText(rightText, Qt::AlignRight | Qt::AlignVCenter, WaveformWidget::formatTimecode(view.durationMs));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(view.look.divider);
    p.drawRoundedRect(groove, 2, 2);
    if (view.durationMs > 0 && groove.width() > 0) {
        const int hx = view.xAtProgressMs(view.playheadMs);
        // Painting order is the played fill, then the translucent A/B band over it, then the
        // handle on top.
        p.setBrush(mixLookColors(view.look.accent, view.look.bg, 0.32));
        p.drawRoundedRect(QRectF(groove.left(), groove.top(), std::max(0.0, hx - groove.left()), groove.height()), 2,
                          2);
        if (view.hasAbRange()) {
            const int x1 = view.xAtProgressMs(view.loopStartMs), x2 = view.xAtProgressMs(view.loopEndMs);
            QColor band = view.look.accent;
            band.setAlpha(70);
            p.setBrush(band);
            // min and abs let the band draw even when the marks map in reverse order, and it is at
            // least 1 px wide.
            p.drawRoundedRect(QRectF(std::min(x1, x2), groove.top(), std::max(1, std::abs(x2 - x1)), groove.height()),
                              2, 2);
        }
        p.setBrush(view.look.accent);
        const double r = WaveformWidget::kHandleD / 2.0;
        p.drawEllipse(QPointF(hx, groove.center().y()), r, r);
    }
    p.restore();
}

bool ProgressLane::onGroove(QPointF pos, const WaveView& view) const
{
    const int inset = WaveformWidget::kProgressInset;
    const QRectF& g = view.groove;
    // Only x is tested, and the groove's ends are extended by kProgressInset. trunc and ceil round
    // the fractional edges outward, so a press on any row of the band near the groove counts.
    return pos.x() >= std::trunc(g.left()) - inset && pos.x() <= std::ceil(g.right()) + inset;
}

bool ProgressLane::press(QPointF pos, const WaveView& view, LaneHost& host)
{
    // Outside the groove's reach the press is not taken, so a lower lane can have it.
    if (!onGroove(pos, view))
        return false;
    // The pointer is held for this lane before the seek starts, so the moves and the release that
    // follow come back here.
    host.holdPointer();
    host.pressToSeek();
    host.seekTo(view.msAtProgressX(int(pos.x())));
    return true;
}

void ProgressLane::move(QPointF pos, const WaveView& view, LaneHost& host)
{
    host.seekTo(view.msAtProgressX(int(pos.x())));
}

void ProgressLane::release(QPointF pos, const WaveView& view, LaneHost& host)
{
    host.releaseSeek(view.msAtProgressX(int(pos.x())));
}

std::optional<Qt::CursorShape> ProgressLane::cursorAt(QPointF pos, const WaveView& view) const
{
    if (onGroove(pos, view))
        return Qt::SizeHorCursor;
    return std::nullopt;
}
