/*
 * Paints the song's sections as coloured boxes with their names in a band above the peaks, and
 * turns presses into either a click on a section or a drag of one of its edges. press records the
 * x, the section under it and the nearest edge in reach. move starts a drag only after
 * kClickSlopPx of travel and keeps dragMs_ clamped by SongSections::moveEdge. shown() gives paint
 * and labels the sections with that previewed edge. release reports either one edge move or one
 * click to the host; the drag itself leaves sections_ untouched.
 */
#include "ui/transport/lanes/sections_lane.h"

#include "library/song_sections.h"
#include "ui/transport/waveform_widget.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace {

// A press that moves less than this stays a click.
constexpr int kClickSlopPx = 3;
constexpr int kEdgeLinePx = 2;

struct Kind {
    const char16_t* name;
    QColor hue;
};

// Hues far apart on the wheel so neighbouring kinds never read alike.
const Kind kKinds[] = {
    {u"前奏", QColor(0x4F, 0x7C, 0xAC)}, {u"主歌", QColor(0x3E, 0x8E, 0x5E)}, {u"副歌", QColor(0xC8, 0x55, 0x3D)},
    {u"间奏", QColor(0x8C, 0x6B, 0xB1)}, {u"独奏", QColor(0xC0, 0x8A, 0x1E)}, {u"尾奏", QColor(0x5E, 0x7F, 0x86)},
    {u"桥段", QColor(0xB0, 0x48, 0x7A)},
};

} // namespace

QString SectionsLane::displayName(const QList<SongSection>& sections, int i)
{
    const QString name = sections.at(i).name.trimmed();
    // Unnamed sections are numbered from 1: the section at index 2 is shown as number 3.
    return name.isEmpty() ? QStringLiteral("段落 %1").arg(i + 1) : name;
}

void SectionsLane::setSections(const QList<SongSection>& sections)
{
    sections_ = sections;
    pressIndex_ = -1;
    dragIndex_ = -1;
    dragMoved_ = false;
}

int SectionsLane::indexAt(qint64 ms) const
{
    // Where sections overlap, the one that starts latest wins. Between equal starts the later
    // index wins, because of >=.
    int found = -1;
    for (int i = 0; i < sections_.size(); ++i)
        if (sections_[i].startMs <= ms && ms < sections_[i].endMs
            && (found < 0 || sections_[i].startMs >= sections_[found].startMs))
            found = i;
    return found;
}

QColor SectionsLane::kindColor(const QString& name, const LookSwatch& look)
{
    const QString n = name.trimmed();
    for (const Kind& k : kKinds) {
        // A prefix match, so a kind's name followed by any suffix keeps the kind's colour. The
        // first match in table order wins. Dark looks get a lighter hue.
        if (n.startsWith(QString::fromUtf16(k.name)))
            return look.dark ? k.hue.lighter(140) : k.hue;
    }
    return look.muted;
}

int SectionsLane::bandHeight(const WaveView& view) const
{
    if (sections_.isEmpty() || !view.waveVisible)
        return 0;
    // Height 0 hides the band when there are no sections or the waveform is hidden. Otherwise the
    // band is one text line plus 8, at least 20.
    return std::max(20, QFontMetrics(view.timeFont).height() + 8);
}

QList<SongSection> SectionsLane::shown() const
{
    QList<SongSection> s = sections_;
    // No preview until the pointer has passed the click slop; a drag index that has gone out of
    // range also returns the sections unchanged.
    if (dragIndex_ < 0 || !dragMoved_ || dragIndex_ >= s.size())
        return s;
    SongSection& d = s[dragIndex_];
    if (dragEnd_) {
        // A neighbour follows the dragged edge only when the two touch exactly. Example: section 2
        // ends at 30000 and section 3 starts at 30000; dragging that end to 32000 moves both.
        if (dragIndex_ + 1 < s.size() && s[dragIndex_ + 1].startMs == d.endMs)
            s[dragIndex_ + 1].startMs = dragMs_;
        d.endMs = dragMs_;
    } else {
        if (dragIndex_ > 0 && s[dragIndex_ - 1].endMs == d.startMs)
            s[dragIndex_ - 1].endMs = dragMs_;
        d.startMs = dragMs_;
    }
    return s;
}

QList<SectionsLane::Label> SectionsLane::labels(const WaveView& view) const
{
    QList<Label> out;
    const QList<SongSection> s = shown();
    if (s.isEmpty() || rect().height() <= 0)
        return out;
    // Indices are sorted by start so each label's room can end where the next section begins.
    // stable_sort keeps equal starts in index order.
    std::vector<int> order(s.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return s[a].startMs < s[b].startMs; });
    const QFontMetrics fm(view.timeFont);
    const int plotRight = view.plot.left() + view.plot.width();
    for (size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        int right = view.xAtMs(s[i].endMs);
        // A later section that begins inside this one takes the text room from there on.
        if (k + 1 < order.size())
            right = std::min(right, view.xAtMs(s[order[k + 1]].startMs));
        // The text starts past the edge line and the pad. A section that begins before the shown
        // span starts at the plot's left instead.
        const int left = std::max(view.xAtMs(s[i].startMs), view.plot.left()) + kEdgeLinePx + kTextPad;
        right = std::min(right, plotRight) - kTextPad;
        if (right - left < 1)
            continue;
        const QString text = fm.elidedText(displayName(s, i), Qt::ElideRight, right - left);
        // A name that elides down to a lone ellipsis is dropped rather than drawn.
        if (text.isEmpty() || text == QStringLiteral("…"))
            continue;
        // The rect is as wide as the elided text, not as wide as the room it was given.
        out.append({i, QRect(left, rect().top(), fm.horizontalAdvance(text), rect().height()), text});
    }
    return out;
}

void SectionsLane::paint(QPainter& p, const WaveView& view) const
{
    if (rect().height() <= 0 || view.plot.width() <= 0)
        return;
    const QList<SongSection> s = shown();
    p.save();
    p.setClipRect(QRect(view.plot.left(), rect().top(), view.plot.width(), rect().height()));
    // The current section comes from the stored sections. Its highlight is switched off during a
    // drag, so the previewed shapes all draw alike.
    const int current = indexAt(view.playheadMs);
    const QColor bg = view.background();
    const int top = rect().top() + 2, h = rect().height() - 4;
    for (int i = 0; i < s.size(); ++i) {
        const int x0 = view.xAtMs(s[i].startMs), x1 = view.xAtMs(s[i].endMs);
        // A section is skipped only when both its pixels and its times are empty. One narrower
        // than a pixel in the view still gets a 1 px box.
        if (x1 <= x0 && s[i].endMs <= s[i].startMs)
            continue;
        const QColor hue = kindColor(displayName(s, i), view.look);
        const bool isCurrent = i == current && dragIndex_ < 0;
        const double weak = view.look.dark ? 0.62 : 0.8;
        const double strong = view.look.dark ? 0.35 : 0.55;
        // One pixel of the strip's background parts two sections that touch.
        const QRect box(x0, top, std::max(1, x1 - x0 - 1), h);
        p.fillRect(box, mixLookColors(hue, bg, isCurrent ? strong : weak));
        // The edge line is cut to the box's width, so a 1 px box stays 1 px.
        p.fillRect(QRect(x0, top, std::min(kEdgeLinePx, box.width()), h), hue);
        if (isCurrent)
            p.fillRect(QRect(x0, top + h - 2, box.width(), 2), hue);
    }
    p.setFont(view.timeFont);
    p.setPen(view.look.ink);
    for (const Label& l : labels(view))
        p.drawText(l.rect, Qt::AlignLeft | Qt::AlignVCenter, l.text);
    p.restore();
}

int SectionsLane::sectionAtX(const WaveView& view, int x) const
{
    if (x < view.plot.left() || x >= view.plot.left() + view.plot.width())
        return -1;
    return indexAt(view.msAtX(x));
}

QPair<int, bool> SectionsLane::edgeAt(const WaveView& view, int x) const
{
    QPair<int, bool> best(-1, false);
    // The best distance starts just past kEdgePx, so only edges within kEdgePx pixels can win. On
    // a tie the first edge found stays.
    int bestD = kEdgePx + 1;
    // An edge outside the span shown would sit on the plot's border: not in reach.
    const auto reach = [&](qint64 ms) {
        return ms >= view.viewStartMs && ms <= view.viewEndMs ? std::abs(x - view.xAtMs(ms)) : kEdgePx + 1;
    };
    for (int i = 0; i < sections_.size(); ++i) {
        const int d0 = reach(sections_[i].startMs);
        // A start joined to the section before moves with that one's end, found first.
        if (d0 < bestD) {
            best = {i, false};
            bestD = d0;
        }
        const int d1 = reach(sections_[i].endMs);
        if (d1 < bestD) {
            best = {i, true};
            bestD = d1;
        }
    }
    return best;
}

qint64 SectionsLane::clampedEdge(const WaveView& view, qint64 ms) const
{
    // The model's own rule, so the edge shown while dragging is the one kept.
    QList<SongSection> moved = sections_;
    SongSections::moveEdge(moved, dragIndex_, dragEnd_, ms, view.durationMs);
    // The clamped edge is read back from the copy at the same index and side.
    return dragEnd_ ? moved[dragIndex_].endMs : moved[dragIndex_].startMs;
}

bool SectionsLane::press(QPointF pos, const WaveView& view, LaneHost&)
{
    const int x = int(pos.x());
    // Both the section and the edge are recorded: a press on an edge that never moves far enough
    // still ends as a click.
    pressX_ = x;
    pressIndex_ = sectionAtX(view, x);
    const auto edge = edgeAt(view, x);
    dragIndex_ = edge.first;
    dragEnd_ = edge.second;
    dragMoved_ = false;
    if (dragIndex_ >= 0)
        dragMs_ = dragEnd_ ? sections_[dragIndex_].endMs : sections_[dragIndex_].startMs;
    // A press in a gap with no edge in reach is not taken.
    return dragIndex_ >= 0 || pressIndex_ >= 0;
}

void SectionsLane::move(QPointF pos, const WaveView& view, LaneHost& host)
{
    const int x = int(pos.x());
    if (dragIndex_ < 0)
        return;
    // Movement under 3 px keeps the press a click. Once past the slop, the drag stays a drag even
    // if the pointer returns near its start.
    if (!dragMoved_ && std::abs(x - pressX_) < kClickSlopPx)
        return;
    dragMoved_ = true;
    dragMs_ = clampedEdge(view, view.msAtX(x));
    host.redraw();
}

void SectionsLane::release(QPointF pos, const WaveView& view, LaneHost& host)
{
    const int x = int(pos.x());
    const int index = dragIndex_;
    const bool endEdge = dragEnd_;
    // The slop is checked again here because no move may have arrived. Example: press at x=100 and
    // release at x=104 with no move between counts as moved.
    const bool moved = dragMoved_ || (index >= 0 && std::abs(x - pressX_) >= kClickSlopPx);
    // This must be computed before dragIndex_ is reset, because clampedEdge reads dragIndex_ and
    // dragEnd_.
    const qint64 ms = index >= 0 && moved ? clampedEdge(view, view.msAtX(x)) : 0;
    const int clicked = pressIndex_;
    dragIndex_ = -1;
    dragMoved_ = false;
    pressIndex_ = -1;
    if (index >= 0 && moved) {
        // The redraw drops the preview, which now that dragIndex_ is -1 is no longer drawn.
        host.redraw();
        const qint64 was = endEdge ? sections_[index].endMs : sections_[index].startMs;
        // The host hears of the move only when the clamped edge differs from the stored one.
        if (ms != was)
            host.moveSectionEdge(index, endEdge, ms);
        return;
    }
    // A click counts only if the release falls over the same section as the press.
    if (clicked >= 0 && sectionAtX(view, x) == clicked)
        host.clickSection(clicked);
}

std::optional<Qt::CursorShape> SectionsLane::cursorAt(QPointF pos, const WaveView& view) const
{
    const int x = int(pos.x());
    if (edgeAt(view, x).first >= 0)
        return Qt::SizeHorCursor;
    if (sectionAtX(view, x) >= 0)
        return Qt::PointingHandCursor;
    // The band answers with an arrow even in gaps, rather than leaving the shape to other lanes.
    return Qt::ArrowCursor;
}

QString SectionsLane::toolTipAt(QPointF pos, const WaveView& view) const
{
    const int i = sectionAtX(view, int(pos.x()));
    if (i < 0)
        return {};
    // The tooltip shows the stored times, not a previewed drag.
    return QStringLiteral("%1  %2–%3")
        .arg(displayName(sections_, i), WaveformWidget::formatTimecode(sections_[i].startMs),
             WaveformWidget::formatTimecode(sections_[i].endMs));
}
