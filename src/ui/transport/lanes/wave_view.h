#pragma once

#include <QFont>
#include <QRect>
#include <QRectF>
#include <QSize>

#include "ui/looks/look.h"

// The strip's time axis and the state every lane reads: the song's length,
// the playhead, the A/B marks, the span shown, and where the plot and the
// progress groove sit. The widget owns it and lays it out; lanes only read it.
struct WaveView {
    qint64 durationMs = 0;
    qint64 playheadMs = 0;
    qint64 loopStartMs = -1;
    qint64 loopEndMs = -1;
    qint64 leadInMs = 0;
    qint64 viewStartMs = 0;
    qint64 viewEndMs = 0;
    bool waveVisible = true;
    LookSwatch look = lookSwatch(LookId::Paper);

    // Laid out by layOut.
    QFont timeFont;
    int timeLabelWidth = 0;
    int timeLabelHeight = 0;
    QRectF groove;
    QRect plot;

    // The time texts' font and room, which the lanes' heights follow.
    void layOutTime(const QFont& widgetFont);
    // plotTop and plotBottom: the rows the peaks own; the groove sits at the bottom of size.
    void layOutAxis(QSize size, int plotTop, int plotBottom);

    bool hasAbRange() const { return loopStartMs >= 0 && loopStartMs < loopEndMs; }
    QColor background() const;
    qint64 msAtX(int x) const;
    int xAtMs(qint64 ms) const;
    qint64 msAtProgressX(int x) const;
    int xAtProgressMs(qint64 ms) const;
};
