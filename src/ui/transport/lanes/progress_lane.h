#pragma once

#include "ui/transport/lanes/waveform_lane.h"

// The time texts and the progress groove with its handle and the A/B band
// across the whole song; a press on the groove seeks by its own scale.
class ProgressLane : public WaveformLane {
public:
    Fit fit() const override { return Fit::Band; }
    int bandHeight(const WaveView& view) const override;
    void paint(QPainter& p, const WaveView& view) const override;
    bool press(QPointF pos, const WaveView& view, LaneHost& host) override;
    void move(QPointF pos, const WaveView& view, LaneHost& host) override;
    void release(QPointF pos, const WaveView& view, LaneHost& host) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF pos, const WaveView& view) const override;

private:
    bool onGroove(QPointF pos, const WaveView& view) const;
};
