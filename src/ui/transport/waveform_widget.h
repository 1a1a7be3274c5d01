#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

#include "library/library_track.h"
#include "ui/looks/look.h"
#include "ui/transport/lanes/wave_view.h"

class MarkersLane;
class PeaksLane;
class SectionsLane;
class WaveformLane;

// The strip of the player card: a stack of lanes (sections, peaks with the
// loop shading, markers and playhead, time texts and progress groove) on one
// time axis. It lays them out, paints them in order and hands each press to
// the lane under it. It never touches the engine: it emits what the user asks
// and its owner feeds positions, marks, peaks and sections back. GUI thread only.
class WaveformWidget : public QWidget {
    Q_OBJECT
public:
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
    ~WaveformWidget() override;

    void setLook(LookId look);
    void setPeaks(const QList<float>& mins, const QList<float>& maxs, qint64 durationMs);
    void clearPeaks();
    void setPlayheadMs(qint64 ms);
    void setDurationMs(qint64 ms);
    void setLoopRangeMs(qint64 startMs, qint64 endMs);
    // The lead-in heard before each pass: drawn as a lighter span before A.
    void setLeadInMs(qint64 ms);
    qint64 leadInMs() const { return view_.leadInMs; }
    void setLoading(bool loading);
    void resetZoom();
    void setWaveformVisible(bool visible);
    // The song's sections, drawn in their own lane; empty hides the lane.
    void setSections(const QList<SongSection>& sections);
    const QList<SongSection>& sections() const;

    bool waveformVisible() const { return view_.waveVisible; }
    qint64 playheadMs() const { return view_.playheadMs; }
    qint64 durationMs() const { return view_.durationMs; }
    qint64 loopStartMs() const { return view_.loopStartMs; }
    qint64 loopEndMs() const { return view_.loopEndMs; }
    bool hasPeaks() const;
    bool isLoading() const;
    // True while a marker is being dragged: the owner stores the marks only
    // once the drag has ended.
    bool draggingMarker() const;

    // Layout, recomputed from the current size.
    QRectF grooveRect() const;
    QRect plotRect() const;
    // The sections lane's rows; empty while the song has no sections.
    QRect sectionsRect() const;
    // The section names as drawn, with their rects, left to right.
    QList<QPair<QRect, QString>> sectionLabels() const;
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
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Stacks the lanes over the current size and lays out the time axis.
    void layOut() const;
    void applyHeight();
    // The lanes on pos's rows, topmost first.
    std::vector<WaveformLane*> lanesAt(QPointF pos) const;
    void ensureView();
    void updateAccessibleValue();

    class Host;

    mutable WaveView view_;
    std::unique_ptr<Host> host_;
    // Top to bottom, in painting order.
    std::vector<std::unique_ptr<WaveformLane>> lanes_;
    SectionsLane* sectionsLane_ = nullptr;
    PeaksLane* peaksLane_ = nullptr;
    MarkersLane* markersLane_ = nullptr;
    WaveformLane* pressed_ = nullptr; // the lane that took the press, until the release
};
