#pragma once

#include <QColor>
#include <QList>

#include "library/library_track.h"
#include "ui/transport/lanes/waveform_lane.h"

// The song's sections as named spans above the peaks, coloured by kind, the
// one under the playhead stronger. A click picks a section; an edge dragged
// shows where it goes and is announced once, on release. Owns the sections.
class SectionsLane : public WaveformLane {
public:
    static constexpr int kEdgePx = 4;
    static constexpr int kTextPad = 4;

    void setSections(const QList<SongSection>& sections);
    const QList<SongSection>& sections() const { return sections_; }
    // The name a section is shown by: its own, or "段落 N" when it has none.
    static QString displayName(const QList<SongSection>& sections, int i);
    // The section at ms (start <= ms < end), -1 in a gap.
    int indexAt(qint64 ms) const;
    // Each section's name as drawn (elided) and where, left to right; a
    // section too narrow for a readable text has none.
    struct Label {
        int index;
        QRect rect;
        QString text;
    };
    QList<Label> labels(const WaveView& view) const;
    // The colour of a section called name: one per preset kind, neutral for a free name.
    static QColor kindColor(const QString& name, const LookSwatch& look);
    bool dragging() const { return dragIndex_ >= 0; }

    Fit fit() const override { return Fit::Band; }
    int bandHeight(const WaveView& view) const override;
    void paint(QPainter& p, const WaveView& view) const override;
    bool press(QPointF pos, const WaveView& view, LaneHost& host) override;
    void move(QPointF pos, const WaveView& view, LaneHost& host) override;
    void release(QPointF pos, const WaveView& view, LaneHost& host) override;
    std::optional<Qt::CursorShape> cursorAt(QPointF pos, const WaveView& view) const override;
    QString toolTipAt(QPointF pos, const WaveView& view) const override;

private:
    // The sections as drawn: with the dragged edge (and an adjacent neighbour's) where the pointer has it.
    QList<SongSection> shown() const;
    int sectionAtX(const WaveView& view, int x) const;
    // The edge in reach of x: the section and whether it is its end; index -1 when none.
    QPair<int, bool> edgeAt(const WaveView& view, int x) const;
    qint64 clampedEdge(const WaveView& view, qint64 ms) const;

    QList<SongSection> sections_;
    int pressIndex_ = -1;
    int pressX_ = 0;
    int dragIndex_ = -1;
    bool dragEnd_ = false;
    bool dragMoved_ = false;
    qint64 dragMs_ = 0;
};
