/*
 * Declares the lane that holds the song's peak lists and a loading flag, fills the rows the bands
 * leave, and seeks on a press.
 */
#pragma once

#include <QList>

#include "ui/transport/lanes/waveform_lane.h"

// The peak bars, coloured by playhead, A/B section and lead-in, over the
// loop's shading; a press seeks. Owns the peaks.
class PeaksLane : public WaveformLane {
public:
    void setPeaks(const QList<float>& mins, const QList<float>& maxs);
    void clearPeaks();
    bool hasPeaks() const { return !mins_.isEmpty(); }
    // Only setPeaks and clearPeaks reset loading; the loading text shows while this flag is set
    // and no peaks are held.
    void setLoading(bool loading) { loading_ = loading; }
    bool isLoading() const { return loading_; }

    // Stretch: the lane takes the rows between the bands, and these rows become the WaveView's
    // plot.
    Fit fit() const override { return Fit::Stretch; }
    void paint(QPainter& p, const WaveView& view) const override;
    bool press(QPointF pos, const WaveView& view, LaneHost& host) override;
    void move(QPointF pos, const WaveView& view, LaneHost& host) override;
    void release(QPointF pos, const WaveView& view, LaneHost& host) override;
    bool doubleClick(QPointF pos, const WaveView& view, LaneHost& host) override;

private:
    void paintShading(QPainter& p, const WaveView& view) const;
    void paintBars(QPainter& p, const WaveView& view) const;
    static QColor barColor(const WaveView& view, qint64 tMs);

    QList<float> mins_;
    QList<float> maxs_;
    bool loading_ = false;
};
