#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include "library/library_track.h"
#include "ui/looks/look.h"

// The strip of the player card: peak bars coloured by playhead and A/B
// section, the A/B markers, the playhead, time texts and a progress groove.
// It never touches the engine: it emits what the user asks and its owner
// feeds positions, marks and peaks back. GUI thread only.
class WaveformWidget : public QWidget {
    Q_OBJECT
public:
    enum class DragMode { None = 0, Seek = 1, SeekProgress = 2, LoopA = 3, LoopB = 4 };

    static constexpr int kHandlePx = 8;
    static constexpr int kGrooveH = 4;
    static constexpr int kHandleD = 14;
    static constexpr int kProgressTrackH = 18;
    static constexpr int kProgressInset = 7;
    static constexpr int kProgressHitH = 18;
    static constexpr int kSidePad = 8;
    static constexpr int kTimeGap = 8;
    static constexpr int kWaveShownH = 82;
    static constexpr int kWaveBarBottomPad = 6;
    static constexpr int kWaveBarPx = 1;
    static constexpr int kWaveGapPx = 2;

    explicit WaveformWidget(QWidget* parent = nullptr);

    void setLook(LookId look);
    void setPeaks(const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);
    void clearPeaks();
    void setPlayheadMs(qint64 ms);
    void setDurationMs(qint64 ms);
    void setLoopRangeMs(qint64 startMs, qint64 endMs);
    // The lead-in heard before each pass: drawn as a lighter span before A.
    void setLeadInMs(qint64 ms);
    qint64 leadInMs() const { return leadInMs_; }
    void setLoading(bool loading);
    void resetZoom();
    void setWaveformVisible(bool visible);
    // The song's sections, drawn in their own lane; empty hides the lane.
    void setSections(const QList<SongSection>& sections);
    const QList<SongSection>& sections() const { return sections_; }

    bool waveformVisible() const { return waveVisible_; }
    qint64 playheadMs() const { return playheadMs_; }
    qint64 durationMs() const { return durationMs_; }
    qint64 loopStartMs() const { return loopStartMs_; }
    qint64 loopEndMs() const { return loopEndMs_; }
    bool hasPeaks() const { return !mins_.isEmpty(); }
    bool isLoading() const { return loading_; }
    // True while a marker is being dragged: the owner stores the marks only
    // once the drag has ended.
    bool draggingMarker() const { return dragMode_ == DragMode::LoopA || dragMode_ == DragMode::LoopB; }

    // Layout, recomputed from the current size.
    QRectF grooveRect() const;
    QRect plotRect() const;
    qint64 msAtX(int x) const;
    int xAtMs(qint64 ms) const;
    qint64 msAtProgressX(int x) const;
    int xAtProgressMs(qint64 ms) const;

    static QString formatTimecode(qint64 ms);

signals:
    void seekPressed();
    void seekRequested(qint64 ms);
    void seekReleased(qint64 ms);
    void loopRangeChanged(qint64 startMs, qint64 endMs);
    // A click on section `index` in the sections lane (the owner loops it).
    void sectionClicked(int index);
    // A section edge dragged and released at ms (endEdge: its end, else its start).
    void sectionEdgeMoved(int index, bool endEdge, qint64 ms);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TimeLayout {
        QFont font;
        int labelWidth = 0;
        int labelHeight = 0;
    };
    TimeLayout timeLayout() const;
    QRectF grooveRectFor(const TimeLayout& t) const;
    QRect plotRectFor(const QRectF& groove) const;
    qint64 msAtXIn(const QRect& plot, int x) const;
    int xAtMsIn(const QRect& plot, qint64 ms) const;
    bool inWaveArea(int y) const;
    bool onGroove(const QPointF& pos) const;
    // 0 none, 1 A, 2 B: the nearer of the marks in reach.
    int handleHit(int x) const;
    bool hasAbRange() const;
    QColor barColor(qint64 tMs) const;
    void ensureView();
    void updateAccessibleValue();
    // The range a marker drag at x gives: the other mark stays where it was
    // at the press, and the pair comes out ordered.
    QPair<qint64, qint64> draggedRange(int x) const;

    QList<SongSection> sections_;
    QList<float> mins_;
    QList<float> maxs_;
    qint64 durationMs_ = 0;
    qint64 playheadMs_ = 0;
    qint64 loopStartMs_ = -1;
    qint64 loopEndMs_ = -1;
    qint64 leadInMs_ = 0;
    qint64 viewStartMs_ = 0;
    qint64 viewEndMs_ = 0;
    bool loading_ = false;
    bool waveVisible_ = true;
    LookSwatch look_ = lookSwatch(LookId::Paper);
    DragMode dragMode_ = DragMode::None;
    qint64 fixedMarkMs_ = -1; // the mark not being dragged, as it was at the press
};
