#pragma once

#include "library/library_track.h"

#include <QObject>
#include <QString>

class AudioEngine;

// Raises the tempo step by step over passes of the A/B loop: the start tempo
// for the first passes, one step more after every few passes, up to the
// target, where it stays. Counts the engine's loop wraps; sets the silence
// between passes and the lead-in before each. Never fights the user: a stop,
// a seek out of the loop, a changed loop or a tempo set by hand pauses it,
// and it waits to be resumed or started again. GUI thread only.
class SpeedTrainer : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Running, Paused };

    explicit SpeedTrainer(AudioEngine& engine, QObject* parent = nullptr);

    State state() const { return state_; }
    const TrainerSettings& settings() const { return settings_; }
    // 1-based stage (a tempo of the plan) and how many the plan has.
    int stage() const { return stage_ + 1; }
    int stages() const;
    int tempo() const { return tempoAt(stage_); }
    int passesInStage() const { return passes_; }
    // "练习 3/7 · 80%"; paused: "练习暂停 3/7 · 80%"; idle: empty.
    QString statusText() const;

    // The song's settings (or the defaults for a song never trained): the
    // lead-in is heard at once, the rest waits for start.
    void setSongSettings(const TrainerSettings& settings);
    // From the start tempo, at the loop's first pass (the caller plays).
    void start(const TrainerSettings& settings, qint64 loopStartMs, qint64 loopEndMs);
    // Goes on where it was paused: the same stage at its tempo, its passes counted afresh.
    void resume();
    void pause();
    // Forgets the run (a new song).
    void reset();

public slots:
    void onLoopWrapped();
    void onStopped();
    void onSeeked();
    void onTempoSetByUser();
    // The loop now set, after any change (start >= end: none).
    void onLoopChanged(qint64 startMs, qint64 endMs);

signals:
    // The tempo the transport should show and play.
    void tempoRequested(int percent);
    void stateChanged();
    // The lead-in now heard before each pass.
    void leadInChanged(qint64 ms);

private:
    int tempoAt(int stage) const;
    void applyGap();

    AudioEngine& engine_;
    TrainerSettings settings_;
    State state_ = State::Idle;
    int stage_ = 0;
    int passes_ = 0;
    qint64 loopStartMs_ = -1;
    qint64 loopEndMs_ = -1;
};
