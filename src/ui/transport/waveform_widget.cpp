#include "ui/transport/waveform_widget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kDarkBackground(21, 24, 28);
const QColor kOutsideLoopShade(42, 32, 24, 90);
const QColor kInsideLoopShade(28, 58, 46, 70);
const QColor kMarkerColor(46, 196, 140);
const QColor kPlayheadColor(235, 80, 80);

} // namespace

WaveformWidget::WaveformWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(kWaveShownH);
    setMaximumHeight(kWaveShownH);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("波形与播放位置"));
    updateAccessibleValue();
}

void WaveformWidget::updateAccessibleValue()
{
    // What the time labels and the loop shading show, read out.
    QString value = QStringLiteral("%1 / %2").arg(formatTimecode(playheadMs_), formatTimecode(durationMs_));
    if (loopStartMs_ >= 0 && loopEndMs_ > loopStartMs_)
        value += QStringLiteral("，A/B %1–%2").arg(formatTimecode(loopStartMs_), formatTimecode(loopEndMs_));
    if (value != accessibleDescription())
        setAccessibleDescription(value);
}

void WaveformWidget::setLook(LookId look)
{
    look_ = lookSwatch(look);
    update();
}

void WaveformWidget::setPeaks(const QList<float>& mins, const QList<float>& maxs, qint64 durationMs)
{
    mins_ = mins;
    maxs_ = maxs;
    // Bars read both lists per bin; a mismatched pair draws only what both hold.
    const qsizetype n = std::min(mins_.size(), maxs_.size());
    mins_.resize(n);
    maxs_.resize(n);
    if (durationMs > 0)
        durationMs_ = durationMs;
    loading_ = false;
    ensureView();
    updateAccessibleValue();
    update();
}

void WaveformWidget::clearPeaks()
{
    mins_.clear();
    maxs_.clear();
    durationMs_ = 0;
    playheadMs_ = 0;
    loopStartMs_ = -1;
    loopEndMs_ = -1;
    viewStartMs_ = 0;
    viewEndMs_ = 0;
    loading_ = false;
    updateAccessibleValue();
    update();
}

void WaveformWidget::setPlayheadMs(qint64 ms)
{
    playheadMs_ = ms;
    const qint64 span = viewEndMs_ - viewStartMs_;
    if (durationMs_ > 0 && span > 0 && span < durationMs_) {
        qint64 start = std::clamp<qint64>(ms - span / 2, 0, durationMs_ - span);
        viewStartMs_ = start;
        viewEndMs_ = start + span;
    }
    updateAccessibleValue();
    update();
}

void WaveformWidget::setDurationMs(qint64 ms)
{
    durationMs_ = ms;
    ensureView();
    updateAccessibleValue();
    update();
}

void WaveformWidget::setLeadInMs(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    if (ms == leadInMs_)
        return;
    leadInMs_ = ms;
    update();
}

void WaveformWidget::setLoopRangeMs(qint64 startMs, qint64 endMs)
{
    loopStartMs_ = startMs;
    loopEndMs_ = endMs;
    updateAccessibleValue();
    update();
}

void WaveformWidget::setLoading(bool loading)
{
    loading_ = loading;
    update();
}

void WaveformWidget::resetZoom()
{
    viewStartMs_ = 0;
    viewEndMs_ = durationMs_;
    update();
}

void WaveformWidget::setWaveformVisible(bool visible)
{
    waveVisible_ = visible;
    const int h = visible ? kWaveShownH : kProgressTrackH;
    setMinimumHeight(h);
    setMaximumHeight(h);
    updateGeometry();
    update();
}

void WaveformWidget::ensureView()
{
    if (durationMs_ <= 0) {
        viewStartMs_ = 0;
        viewEndMs_ = 0;
    } else if (viewEndMs_ <= viewStartMs_ || viewEndMs_ > durationMs_) {
        viewStartMs_ = 0;
        viewEndMs_ = durationMs_;
    }
}

WaveformWidget::TimeLayout WaveformWidget::timeLayout() const
{
    TimeLayout t;
    t.font = font();
    if (t.font.pointSizeF() > 0)
        t.font.setPointSizeF(std::max(8.0, t.font.pointSizeF() - 1));
    const QFontMetrics fm(t.font);
    t.labelWidth = std::max(fm.horizontalAdvance(formatTimecode(std::max(playheadMs_, durationMs_))),
                            fm.horizontalAdvance(QStringLiteral("00:00")));
    t.labelHeight = std::max(14, fm.height());
    return t;
}

QRectF WaveformWidget::grooveRectFor(const TimeLayout& t) const
{
    double left, right;
    if (waveVisible_) {
        left = kProgressInset;
        right = width() - kProgressInset;
    } else {
        left = t.labelWidth + 24;
        right = width() - t.labelWidth - 23;
    }
    return QRectF(left, height() - 11, std::max(0.0, right - left), kGrooveH);
}

QRect WaveformWidget::plotRectFor(const QRectF& groove) const
{
    const int h = waveVisible_ ? std::max(0, height() - kProgressTrackH) : 0;
    return QRect(int(std::lround(groove.left())), 0, std::max(0, int(std::lround(groove.width()))), h);
}

QRectF WaveformWidget::grooveRect() const { return grooveRectFor(timeLayout()); }

QRect WaveformWidget::plotRect() const { return plotRectFor(grooveRect()); }

qint64 WaveformWidget::msAtX(int x) const { return msAtXIn(plotRect(), x); }

int WaveformWidget::xAtMs(qint64 ms) const { return xAtMsIn(plotRect(), ms); }

qint64 WaveformWidget::msAtXIn(const QRect& plot, int x) const
{
    const qint64 s = viewStartMs_;
    qint64 e = viewEndMs_;
    if (s >= e)
        e = durationMs_;
    if (s >= e || plot.width() <= 0)
        return 0;
    const double t = double(std::clamp(x - plot.left(), 0, plot.width())) / plot.width();
    return s + qint64((e - s) * t);
}

int WaveformWidget::xAtMsIn(const QRect& plot, qint64 ms) const
{
    const qint64 s = viewStartMs_, e = viewEndMs_;
    if (e <= s || plot.width() <= 0)
        return plot.left();
    const qint64 c = std::clamp(ms, s, e);
    return plot.left() + int(double(plot.width()) * double(c - s) / double(e - s));
}

qint64 WaveformWidget::msAtProgressX(int x) const
{
    const QRectF g = grooveRect();
    if (durationMs_ <= 0 || g.width() < 1)
        return 0;
    const double off = std::clamp(x - g.left(), 0.0, g.width());
    return qint64(double(durationMs_) * off / g.width());
}

int WaveformWidget::xAtProgressMs(qint64 ms) const
{
    const QRectF g = grooveRect();
    if (durationMs_ <= 0 || g.width() <= 0)
        return int(g.left());
    const double c = double(std::clamp<qint64>(ms, 0, durationMs_));
    return int(g.left() + g.width() * c / double(durationMs_));
}

bool WaveformWidget::inWaveArea(int y) const { return y < height() - kProgressHitH; }

bool WaveformWidget::onGroove(const QPointF& pos) const
{
    if (pos.y() < height() - kProgressHitH)
        return false;
    const QRectF g = grooveRect();
    return pos.x() >= std::trunc(g.left()) - kProgressInset && pos.x() <= std::ceil(g.right()) + kProgressInset;
}

int WaveformWidget::handleHit(int x) const
{
    const int da = loopStartMs_ >= 0 ? std::abs(x - xAtMs(loopStartMs_)) : kHandlePx + 1;
    const int db = loopEndMs_ >= 0 ? std::abs(x - xAtMs(loopEndMs_)) : kHandlePx + 1;
    if (da <= kHandlePx && da <= db)
        return 1;
    if (db <= kHandlePx)
        return 2;
    return 0;
}

bool WaveformWidget::hasAbRange() const { return loopStartMs_ >= 0 && loopStartMs_ < loopEndMs_; }

QColor WaveformWidget::barColor(qint64 tMs) const
{
    if (tMs < playheadMs_)
        return look_.wavePlayed;
    if (!hasAbRange())
        return look_.waveAhead;
    if (tMs >= loopStartMs_ && tMs < loopEndMs_)
        return look_.waveLoopIn;
    if (leadInMs_ > 0 && tMs < loopStartMs_ && tMs >= loopStartMs_ - leadInMs_)
        return mixLookColors(look_.waveLoopIn, look_.waveLoopOut, 0.5);
    return look_.waveLoopOut;
}

QPair<qint64, qint64> WaveformWidget::draggedRange(int x) const
{
    const qint64 cursor = msAtX(x);
    if (fixedMarkMs_ < 0)
        return dragMode_ == DragMode::LoopA ? qMakePair(cursor, qint64(-1)) : qMakePair(qint64(-1), cursor);
    return qMakePair(std::min(fixedMarkMs_, cursor), std::max(fixedMarkMs_, cursor));
}

QString WaveformWidget::formatTimecode(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    const qint64 h = ms / 3600000;
    const qint64 m = (ms / 1000 % 3600) / 60;
    const qint64 s = (ms / 1000) % 60;
    if (h >= 1)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

void WaveformWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || durationMs_ <= 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    const int x = int(pos.x());
    if (onGroove(pos)) {
        dragMode_ = DragMode::SeekProgress;
        grabMouse();
        emit seekPressed();
        emit seekRequested(msAtProgressX(x));
        return;
    }
    if (!waveVisible_ || !inWaveArea(int(pos.y())))
        return;
    switch (handleHit(x)) {
    case 1:
        dragMode_ = DragMode::LoopA;
        fixedMarkMs_ = loopEndMs_;
        return;
    case 2:
        dragMode_ = DragMode::LoopB;
        fixedMarkMs_ = loopStartMs_;
        return;
    default:
        dragMode_ = DragMode::Seek;
        emit seekPressed();
        emit seekRequested(msAtX(x));
    }
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    const int x = int(pos.x());
    switch (dragMode_) {
    case DragMode::SeekProgress:
        emit seekRequested(msAtProgressX(x));
        return;
    case DragMode::Seek:
        emit seekRequested(msAtX(x));
        return;
    case DragMode::LoopA:
    case DragMode::LoopB: {
        const auto r = draggedRange(x);
        emit loopRangeChanged(r.first, r.second);
        return;
    }
    case DragMode::None:
        break;
    }
    const bool resize = onGroove(pos) || (waveVisible_ && inWaveArea(int(pos.y())) && handleHit(x) != 0);
    setCursor(resize ? Qt::SizeHorCursor : Qt::PointingHandCursor);
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || dragMode_ == DragMode::None) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const DragMode mode = dragMode_;
    const int x = int(event->position().x());
    // Worked out before the mode is cleared: the range needs to know which mark moved.
    const auto range = draggedRange(x);
    dragMode_ = DragMode::None;
    fixedMarkMs_ = -1;
    if (mouseGrabber() == this)
        releaseMouse();
    switch (mode) {
    case DragMode::SeekProgress:
        emit seekReleased(msAtProgressX(x));
        break;
    case DragMode::Seek:
        emit seekReleased(msAtX(x));
        break;
    case DragMode::LoopA:
    case DragMode::LoopB:
        emit loopRangeChanged(range.first, range.second);
        break;
    case DragMode::None:
        break;
    }
}

void WaveformWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && inWaveArea(int(event->position().y())))
        resetZoom();
}

void WaveformWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), look_.dark ? kDarkBackground : look_.bg);

    ensureView();
    const TimeLayout tl = timeLayout();
    const QRectF groove = grooveRectFor(tl);
    const QRect plot = plotRectFor(groove);
    const bool ab = hasAbRange();

    p.save();
    p.setClipRect(plot);
    if (ab && durationMs_ > 0 && !plot.isEmpty()) {
        const int xa = xAtMsIn(plot, loopStartMs_);
        const int xb = xAtMsIn(plot, loopEndMs_);
        p.fillRect(QRect(plot.left(), plot.top(), xa - plot.left(), plot.height()), kOutsideLoopShade);
        p.fillRect(QRect(xa, plot.top(), std::max(1, xb - xa), plot.height()), kInsideLoopShade);
        p.fillRect(QRect(xb, plot.top(), plot.right() + 1 - xb, plot.height()), kOutsideLoopShade);
        if (leadInMs_ > 0) {
            // The run-up is heard each pass: half way between outside and inside.
            const int xl = xAtMsIn(plot, std::max<qint64>(0, loopStartMs_ - leadInMs_));
            QColor lead = look_.accent;
            lead.setAlpha(40);
            p.fillRect(QRect(xl, plot.top(), std::max(1, xa - xl), plot.height()), lead);
            QColor edge = look_.accent;
            edge.setAlpha(160);
            p.setPen(QPen(edge, 1, Qt::DashLine));
            p.drawLine(xl, plot.top(), xl, plot.bottom());
        }
    }

    if (!plot.isEmpty()) {
        if (loading_ && mins_.isEmpty()) {
            p.setPen(look_.muted);
            p.drawText(plot, Qt::AlignCenter, QStringLiteral("波形加载中…"));
        } else if (mins_.isEmpty() || durationMs_ < 1) {
            p.setPen(look_.muted);
            p.drawText(plot, Qt::AlignCenter, QStringLiteral("波形"));
        } else {
            const int usable = std::max(0, plot.height() - kWaveBarBottomPad);
            const int mid = usable / 2;
            const int amp = std::max(8, usable / 2 - 3);
            const qint64 n = mins_.size();
            const qint64 dur = std::max<qint64>(1, durationMs_);
            const int end = plot.left() + plot.width();
            const int step = kWaveBarPx + kWaveGapPx;
            for (int x = plot.left(); x < end; x += step) {
                const qint64 t = msAtXIn(plot, x);
                const qint64 t2 = msAtXIn(plot, std::min(x + 2, end - 1));
                qint64 b0 = std::min(n - 1, n * t / dur);
                qint64 b1 = std::min(n - 1, n * t2 / dur);
                if (b1 < b0)
                    std::swap(b0, b1);
                double sum = 0;
                for (qint64 b = b0; b <= b1; ++b)
                    sum += std::max(std::fabs(maxs_[b]), std::fabs(mins_[b]));
                double m = std::min(1.0, sum / double(b1 - b0 + 1));
                m = std::pow(m, 0.62);
                const int h = std::max(1, int(m * amp));
                p.fillRect(QRect(x, mid - h, kWaveBarPx, 2 * h), barColor(t));
            }
        }
    }

    p.setPen(QPen(kMarkerColor, 1));
    const int xa = xAtMsIn(plot, loopStartMs_);
    if (loopStartMs_ >= 0) {
        p.drawLine(xa, 0, xa, plot.height());
        p.drawText(QPoint(xa + 3, 14), QStringLiteral("A"));
    }
    if (loopEndMs_ >= 0) {
        const int xb = xAtMsIn(plot, loopEndMs_);
        p.drawLine(xb, 0, xb, plot.height());
        const int lx = loopStartMs_ < 0 ? xb + 3 : std::max(xb - 10, xa + 12);
        p.drawText(QPoint(lx, 14), QStringLiteral("B"));
    }
    if (durationMs_ > 0 || playheadMs_ > 0) {
        const int xp = xAtMsIn(plot, playheadMs_);
        p.setPen(QPen(kPlayheadColor, 2, Qt::SolidLine));
        p.drawLine(xp, 0, xp, plot.height());
    }
    p.restore();

    p.setFont(tl.font);
    p.setPen(look_.muted);
    QRect leftText, rightText;
    if (waveVisible_) {
        const int top = height() - kProgressTrackH - tl.labelHeight;
        leftText = QRect(int(std::lround(groove.left())), top, tl.labelWidth, tl.labelHeight);
        rightText = QRect(int(std::lround(groove.right())) - tl.labelWidth, top, tl.labelWidth, tl.labelHeight);
    } else {
        leftText = QRect(kSidePad, height() - kProgressTrackH, tl.labelWidth, kProgressTrackH);
        rightText = QRect(width() - tl.labelWidth - kSidePad, height() - kProgressTrackH, tl.labelWidth,
                          kProgressTrackH);
    }
    p.drawText(leftText, Qt::AlignLeft | Qt::AlignVCenter, formatTimecode(playheadMs_));
    p.drawText(rightText, Qt::AlignRight | Qt::AlignVCenter, formatTimecode(durationMs_));

    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(look_.divider);
    p.drawRoundedRect(groove, 2, 2);
    if (durationMs_ > 0 && groove.width() > 0) {
        const int hx = xAtProgressMs(playheadMs_);
        p.setBrush(mixLookColors(look_.accent, look_.bg, 0.32));
        p.drawRoundedRect(QRectF(groove.left(), groove.top(), std::max(0.0, hx - groove.left()), groove.height()), 2,
                          2);
        if (ab) {
            const int x1 = xAtProgressMs(loopStartMs_), x2 = xAtProgressMs(loopEndMs_);
            QColor band = look_.accent;
            band.setAlpha(70);
            p.setBrush(band);
            p.drawRoundedRect(QRectF(std::min(x1, x2), groove.top(), std::max(1, std::abs(x2 - x1)), groove.height()),
                              2, 2);
        }
        p.setBrush(look_.accent);
        p.drawEllipse(QPointF(hx, groove.center().y()), kHandleD / 2.0, kHandleD / 2.0);
    }
}

void WaveformWidget::setSections(const QList<SongSection>& sections)
{
    if (sections_ == sections)
        return;
    sections_ = sections;
    update();
}
