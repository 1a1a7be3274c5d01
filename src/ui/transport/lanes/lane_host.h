#pragma once

#include <QtGlobal>

// What a lane may ask of the strip that holds it: the strip turns these into
// its signals, so lanes never emit and never touch the engine.
class LaneHost {
public:
    virtual void pressToSeek() = 0;
    virtual void seekTo(qint64 ms) = 0;
    virtual void releaseSeek(qint64 ms) = 0;
    virtual void changeLoopRange(qint64 startMs, qint64 endMs) = 0;
    virtual void clickSection(int index) = 0;
    virtual void moveSectionEdge(int index, bool endEdge, qint64 ms) = 0;
    // Keeps the pointer's moves coming while it leaves the strip.
    virtual void holdPointer() = 0;
    virtual void resetZoom() = 0;
    virtual void redraw() = 0;

protected:
    ~LaneHost() = default;
};
