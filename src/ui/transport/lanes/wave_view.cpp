/*
 * Lays out the strip's time-text font, the plot and the progress groove, and converts between
 * pixels and milliseconds on two scales. The plot maps to the zoomed span viewStartMs–viewEndMs,
 * and the groove maps to the whole song. layOutTime has to run before layOutAxis, because with the
 * waveform hidden the axis leaves room for timeLabelWidth. Each conversion clamps its input, so a
 * point off the plot or groove maps to the nearest end.
 */
#include "ui/transport/lanes/wave_view.h"

#include "ui/transport/waveform_widget.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

const QColor kDarkBackground(21, 24, 28);

} // namespace

void WaveView::layOutTime(const QFont& widgetFont)
{
    timeFont = widgetFont;
    // The size is left unchanged when the font is sized in pixels (pointSizeF is then not
    // positive). Otherwise it drops by 1 point, not below 8.
    if (timeFont.pointSizeF() > 0)
        timeFont.setPointSizeF(std::max(8.0, timeFont.pointSizeF() - 1));
    const QFontMetrics fm(timeFont);
    // The width fits the longer of the playhead and duration timecodes, and never less than
    // "00:00".
    timeLabelWidth = std::max(fm.horizontalAdvance(WaveformWidget::formatTimecode(std::max(playheadMs, durationMs))),
                              fm.horizontalAdvance(QStringLiteral("00:00")));
    timeLabelHeight = std::max(14, fm.height());
}

void WaveView::layOutAxis(QSize size, int plotTop, int plotBottom)
{
    double left, right;
    if (waveVisible) {
        left = WaveformWidget::kProgressInset;
        right = size.width() - WaveformWidget::kProgressInset;
    } else {
        left = timeLabelWidth + 24;
        right = size.width() - timeLabelWidth - 23;
    }
    // The groove sits 11 px above the widget's bottom. The plot takes the groove's rounded left
    // and width, so both scales line up horizontally.
    groove = QRectF(left, size.height() - 11, std::max(0.0, right - left), WaveformWidget::kGrooveH);
    const int h = waveVisible ? std::max(0, plotBottom - plotTop) : 0;
    plot = QRect(int(std::lround(groove.left())), plotTop, std::max(0, int(std::lround(groove.width()))), h);
}

QColor WaveView::background() const { return look.dark ? kDarkBackground : look.bg; }

qint64 WaveView::msAtX(int x) const
{
    const qint64 s = viewStartMs;
    qint64 e = viewEndMs;
    // msAtX falls back to the whole song when the span is empty. xAtMs has no such fallback and
    // returns the plot's left instead.
    if (s >= e)
        e = durationMs;
    if (s >= e || plot.width() <= 0)
        return 0;
    // Example: plot left 10, width 200, span 0–60000: x=110 gives 30000, and any x beyond 210
    // gives 60000.
    const double t = double(std::clamp(x - plot.left(), 0, plot.width())) / plot.width();
    return s + qint64((e - s) * t);
}

int WaveView::xAtMs(qint64 ms) const
{
    const qint64 s = viewStartMs, e = viewEndMs;
    if (e <= s || plot.width() <= 0)
        return plot.left();
    const qint64 c = std::clamp(ms, s, e);
    return plot.left() + int(double(plot.width()) * double(c - s) / double(e - s));
}

qint64 WaveView::msAtProgressX(int x) const
{
    if (durationMs <= 0 || groove.width() < 1)
        return 0;
    // Example: groove width 400 and duration 200000: an offset of 100 px gives 50000 ms.
    const double off = std::clamp(x - groove.left(), 0.0, groove.width());
    return qint64(double(durationMs) * off / groove.width());
}

int WaveView::xAtProgressMs(qint64 ms) const
{
    if (durationMs <= 0 || groove.width() <= 0)
        return int(groove.left());
    const double c = double(std::clamp<qint64>(ms, 0, durationMs));
    return int(groove.left() + groove.width() * c / double(durationMs));
}
