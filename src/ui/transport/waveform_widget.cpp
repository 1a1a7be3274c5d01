/*
 * Implements the waveform strip as four lanes (sections, peaks, markers, progress) stacked on one
 * WaveView time axis held in view_. The owner's setters change view_ or one lane, keep the visible
 * time window valid and schedule a repaint. Layout is recomputed from the current size on every
 * paint, hit test and geometry query, so it never goes stale after a resize or font change. A left
 * press goes to the topmost lane under the pointer that accepts it; that lane then gets every move
 * and the release. Lanes reach back only through Host, which turns their requests into the
 * widget's signals.
 */
#include "ui/transport/waveform_widget.h"

#include "ui/transport/lanes/markers_lane.h"
#include "ui/transport/lanes/peaks_lane.h"
#include "ui/transport/lanes/progress_lane.h"
#include "ui/transport/lanes/sections_lane.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

// Turns what lanes ask for into the strip's signals.
class WaveformWidget::Host final : public LaneHost {
public:
    // Owned by the strip through host_, so the reference it keeps lives exactly as long as the
    // strip does.
    explicit Host(WaveformWidget& strip) : strip_(strip) {}
    void pressToSeek() override { emit strip_.seekPressed(); }
    void seekTo(qint64 ms) override { emit strip_.seekRequested(ms); }
    void releaseSeek(qint64 ms) override { emit strip_.seekReleased(ms); }
    void changeLoopRange(qint64 startMs, qint64 endMs) override { emit strip_.loopRangeChanged(startMs, endMs); }
    void clickSection(int index) override { emit strip_.sectionClicked(index); }
    void moveSectionEdge(int index, bool endEdge, qint64 ms) override
    {
        emit strip_.sectionEdgeMoved(index, endEdge, ms);
    }
    // The grab taken here is given back in mouseReleaseEvent, where the strip checks that it is
    // still the grabber.
    void holdPointer() override { strip_.grabMouse(); }
    void resetZoom() override { strip_.resetZoom(); }
    void redraw() override { strip_.update(); }

private:
    WaveformWidget& strip_;
};

// The order of lanes_ is the painting order, and lanesAt walks it backwards, so the progress lane
// is hit-tested first and sections last. The typed pointers stay valid after the move because
// moving a unique_ptr does not move the lane it owns.
WaveformWidget::WaveformWidget(QWidget* parent) : QWidget(parent), host_(std::make_unique<Host>(*this))
{
    auto sections = std::make_unique<SectionsLane>();
    auto peaks = std::make_unique<PeaksLane>();
    auto markers = std::make_unique<MarkersLane>();
    sectionsLane_ = sections.get();
    peaksLane_ = peaks.get();
    markersLane_ = markers.get();
    lanes_.push_back(std::move(sections));
    lanes_.push_back(std::move(peaks));
    lanes_.push_back(std::move(markers));
    lanes_.push_back(std::make_unique<ProgressLane>());

    // A fixed height until applyHeight sizes the strip to its lanes.
    setMinimumHeight(kWaveShownH);
    setMaximumHeight(kWaveShownH);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("波形与播放位置"));
    // Runs after sectionsLane_ is set, because building the description reads the sections lane.
    updateAccessibleValue();
}

WaveformWidget::~WaveformWidget() = default;

void WaveformWidget::updateAccessibleValue()
{
    // What the time labels, the loop shading and the sections lane show, read out.
    QString value =
        QStringLiteral("%1 / %2").arg(formatTimecode(view_.playheadMs), formatTimecode(view_.durationMs));
    // A loop is read out only when it is a real range: the cleared state (-1, -1) and start >= end
    // are both skipped.
    if (view_.loopStartMs >= 0 && view_.loopEndMs > view_.loopStartMs)
        value += QStringLiteral("，A/B %1–%2").arg(formatTimecode(view_.loopStartMs), formatTimecode(view_.loopEndMs));
    const QList<SongSection>& sections = sectionsLane_->sections();
    if (!sections.isEmpty()) {
        // A negative index means the playhead lies outside every section, so only the count is
        // read; otherwise the position is given one-based, e.g. index 1 of 4 reads as 2/4.
        const int i = sectionsLane_->indexAt(view_.playheadMs);
        if (i >= 0)
            value += QStringLiteral("，段落 %1/%2 %3")
                         .arg(i + 1)
                         .arg(sections.size())
                         .arg(SectionsLane::displayName(sections, i));
        else
            value += QStringLiteral("，%1 个段落").arg(sections.size());
    }
    // Called on every playhead update, so the description is replaced only when its text differs.
    if (value != accessibleDescription())
        setAccessibleDescription(value);
}

void WaveformWidget::setLook(LookId look)
{
    view_.look = lookSwatch(look);
    update();
}

void WaveformWidget::setPeaks(const QList<float>& mins, const QList<float>& maxs, qint64 durationMs)
{
    peaksLane_->setPeaks(mins, maxs);
    // A duration of zero or less keeps the one already known, and ensureView then repairs the
    // window against it.
    if (durationMs > 0)
        view_.durationMs = durationMs;
    ensureView();
    updateAccessibleValue();
    update();
}

// Back to the no-song state: -1 marks for no loop and an empty view window, so later positions
// draw nothing until a duration arrives.
void WaveformWidget::clearPeaks()
{
    peaksLane_->clearPeaks();
    view_.durationMs = 0;
    view_.playheadMs = 0;
    view_.loopStartMs = -1;
    view_.loopEndMs = -1;
    view_.viewStartMs = 0;
    view_.viewEndMs = 0;
    updateAccessibleValue();
    update();
}

void WaveformWidget::setPlayheadMs(qint64 ms)
{
    view_.playheadMs = ms;
    // Only when zoomed in (a span shorter than the song) does the window follow the playhead,
    // centred and clamped to [0, duration - span]. With duration 100000 and span 20000: ms 5000
    // gives 0..20000, and ms 95000 gives 85000, clamped to 80000..100000. An unzoomed or empty
    // window is left alone.
    const qint64 span = view_.viewEndMs - view_.viewStartMs;
    if (view_.durationMs > 0 && span > 0 && span < view_.durationMs) {
        const qint64 start = std::clamp<qint64>(ms - span / 2, 0, view_.durationMs - span);
        view_.viewStartMs = start;
        view_.viewEndMs = start + span;
    }
    updateAccessibleValue();
    update();
}

void WaveformWidget::setDurationMs(qint64 ms)
{
    view_.durationMs = ms;
    ensureView();
    updateAccessibleValue();
    update();
}

void WaveformWidget::setLeadInMs(qint64 ms)
{
    // Negative lead-ins count as none; an unchanged value returns before any repaint.
    ms = std::max<qint64>(0, ms);
    if (ms == view_.leadInMs)
        return;
    view_.leadInMs = ms;
    update();
}

void WaveformWidget::setLoopRangeMs(qint64 startMs, qint64 endMs)
{
    view_.loopStartMs = startMs;
    view_.loopEndMs = endMs;
    updateAccessibleValue();
    update();
}

void WaveformWidget::setLoading(bool loading)
{
    peaksLane_->setLoading(loading);
    update();
}

// Shows the whole song; with no duration this leaves an empty window, which ensureView also keeps.
void WaveformWidget::resetZoom()
{
    view_.viewStartMs = 0;
    view_.viewEndMs = view_.durationMs;
    update();
}

void WaveformWidget::setWaveformVisible(bool visible)
{
    view_.waveVisible = visible;
    applyHeight();
    update();
}

void WaveformWidget::setSections(const QList<SongSection>& sections)
{
    // Equal lists return early. A change can alter the sections lane's band height, so the strip's
    // height is recomputed.
    if (sectionsLane_->sections() == sections)
        return;
    sectionsLane_->setSections(sections);
    applyHeight();
    updateAccessibleValue();
    update();
}

const QList<SongSection>& WaveformWidget::sections() const { return sectionsLane_->sections(); }

bool WaveformWidget::hasPeaks() const { return peaksLane_->hasPeaks(); }

bool WaveformWidget::isLoading() const { return peaksLane_->isLoading(); }

bool WaveformWidget::draggingMarker() const { return markersLane_->dragging(); }

// The time layout is refreshed from the font first, and only then are the band lanes measured
// against view_.
void WaveformWidget::applyHeight()
{
    // The strip is as tall as its lanes: the peaks keep their height when a lane joins.
    view_.layOutTime(font());
    // The peaks area is kWaveShownH minus the progress track, i.e. 82 - 18 = 64 px, or 0 when the
    // waveform is hidden; every Band lane's height is added to it.
    int h = view_.waveVisible ? kWaveShownH - kProgressTrackH : 0;
    for (const auto& lane : lanes_)
        if (lane->fit() == WaveformLane::Fit::Band)
            h += lane->bandHeight(view_);
    // The geometry is touched only when the height really changes, so repeated calls do not
    // relayout the parent.
    if (minimumHeight() == h && maximumHeight() == h)
        return;
    setMinimumHeight(h);
    setMaximumHeight(h);
    updateGeometry();
}

// Keeps the view window inside the song. No duration gives an empty window. An empty or inverted
// window, or one running past the end, is reset to the whole song: after a duration shrinks from
// 200000 to 150000, a window of 100000..180000 becomes 0..150000.
void WaveformWidget::ensureView()
{
    if (view_.durationMs <= 0) {
        view_.viewStartMs = 0;
        view_.viewEndMs = 0;
    } else if (view_.viewEndMs <= view_.viewStartMs || view_.viewEndMs > view_.durationMs) {
        view_.viewStartMs = 0;
        view_.viewEndMs = view_.durationMs;
    }
}

// Const but writes into view_ (mutable) and into each lane's rect. Band lanes stack top down at
// their own heights, the Stretch lane takes what is left (never negative), and an OverPlot lane
// reuses the rect of the Stretch lane laid out before it. The axis is then fitted to those plot
// rows.
void WaveformWidget::layOut() const
{
    view_.layOutTime(font());
    int fixed = 0;
    for (const auto& lane : lanes_)
        if (lane->fit() == WaveformLane::Fit::Band)
            fixed += lane->bandHeight(view_);
    const int rest = std::max(0, height() - fixed);
    int y = 0;
    QRect plotRows;
    for (const auto& lane : lanes_) {
        switch (lane->fit()) {
        case WaveformLane::Fit::Band: {
            const int h = lane->bandHeight(view_);
            lane->setRect(QRect(0, y, width(), h));
            y += h;
            break;
        }
        case WaveformLane::Fit::Stretch:
            plotRows = QRect(0, y, width(), rest);
            lane->setRect(plotRows);
            y += rest;
            break;
        case WaveformLane::Fit::OverPlot:
            lane->setRect(plotRows);
            break;
        }
    }
    view_.layOutAxis(size(), plotRows.top(), plotRows.top() + plotRows.height());
}

std::vector<WaveformLane*> WaveformWidget::lanesAt(QPointF pos) const
{
    // Rects depend on the current size, so they are laid out before testing. Only y is compared,
    // so an OverPlot lane and the lane it covers are both found, the later one first.
    layOut();
    std::vector<WaveformLane*> found;
    const int y = int(pos.y());
    for (auto it = lanes_.rbegin(); it != lanes_.rend(); ++it)
        if (y >= (*it)->rect().top() && y < (*it)->rect().top() + (*it)->rect().height())
            found.push_back(it->get());
    return found;
}

QRectF WaveformWidget::grooveRect() const
{
    // Each geometry query lays out again, so answers match the current size even before the first
    // paint.
    layOut();
    return view_.groove;
}

QRect WaveformWidget::plotRect() const
{
    layOut();
    return view_.plot;
}

QRect WaveformWidget::sectionsRect() const
{
    layOut();
    // A zero-height sections lane (no sections) reports an empty rect rather than a zero-height
    // strip at its position.
    return sectionsLane_->rect().height() > 0 ? sectionsLane_->rect() : QRect();
}

QList<QPair<QRect, QString>> WaveformWidget::sectionLabels() const
{
    layOut();
    QList<QPair<QRect, QString>> out;
    for (const SectionsLane::Label& l : sectionsLane_->labels(view_))
        out.append({l.rect, l.text});
    return out;
}

qint64 WaveformWidget::msAtX(int x) const
{
    layOut();
    return view_.msAtX(x);
}

int WaveformWidget::xAtMs(qint64 ms) const
{
    layOut();
    return view_.xAtMs(ms);
}

qint64 WaveformWidget::msAtProgressX(int x) const
{
    layOut();
    return view_.msAtProgressX(x);
}

int WaveformWidget::xAtProgressMs(qint64 ms) const
{
    layOut();
    return view_.xAtProgressMs(ms);
}

// Hours appear only from one hour up; minutes and seconds are zero-padded. Example: 3723000 ms
// gives h 1, m (3723 % 3600) / 60 = 2, s 3, read "1:02:03"; 187000 ms reads "03:07"; negative
// times read as "00:00".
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

bool WaveformWidget::event(QEvent* event)
{
    // The first lane under the pointer with a non-empty tip shows it. With none, any shown tip is
    // hidden and the event is ignored but still marked handled, so QWidget's own tooltip handling
    // does not run.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (WaveformLane* lane : lanesAt(help->pos())) {
            const QString tip = lane->toolTipAt(help->pos(), view_);
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, this);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Band heights come from the font's layout, so a font change resizes the strip.
    if (event->type() == QEvent::FontChange)
        applyHeight();
    return QWidget::event(event);
}

void WaveformWidget::mousePressEvent(QMouseEvent* event)
{
    // Right and middle presses, and any press with no song loaded, go to QWidget. Otherwise the
    // first lane that accepts becomes pressed_; if none accepts, nothing is pressed.
    if (event->button() != Qt::LeftButton || view_.durationMs <= 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    for (WaveformLane* lane : lanesAt(pos)) {
        if (lane->press(pos, view_, *host_)) {
            pressed_ = lane;
            return;
        }
    }
}

void WaveformWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // During a press every move goes to the pressing lane wherever the pointer is, including
    // outside its rows, with the axis laid out fresh first.
    if (pressed_) {
        layOut();
        pressed_->move(pos, view_, *host_);
        return;
    }
    // Hover moves arrive without a button because mouse tracking is on; the first lane with a
    // cursor for pos decides it, else the pointing hand stays.
    Qt::CursorShape shape = Qt::PointingHandCursor;
    for (WaveformLane* lane : lanesAt(pos)) {
        if (const auto s = lane->cursorAt(pos, view_)) {
            shape = *s;
            break;
        }
    }
    setCursor(shape);
}

void WaveformWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // pressed_ is cleared before the lane's release runs, so the release and any signal it emits
    // see no press in progress.
    WaveformLane* lane = pressed_;
    pressed_ = nullptr;
    if (mouseGrabber() == this)
        releaseMouse();
    layOut();
    lane->release(event->position(), view_, *host_);
}

void WaveformWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The first lane that handles the double-click ends the search; unhandled ones are dropped
    // without reaching QWidget.
    for (WaveformLane* lane : lanesAt(event->position()))
        if (lane->doubleClick(event->position(), view_, *host_))
            return;
}

void WaveformWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), view_.background());
    // The window is made valid before layout, so the axis is never fitted to an inverted or
    // overlong range; lanes paint in lanes_ order, later ones over earlier ones.
    ensureView();
    layOut();
    for (const auto& lane : lanes_)
        lane->paint(p, view_);
}
