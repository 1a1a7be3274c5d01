/*
 * Runs the stepped tempo plan for an A/B loop as a state machine of Idle, Running and Paused.
 * start and resume set Running and request the tempo of the current stage. onLoopWrapped counts
 * passes and moves on to the next stage. The user-driven slots only pause. Every change of state
 * calls applyGap, so the engine's silence between passes is set only while a run is going.
 */
#include "ui/practice/speed_trainer.h"

#include "audio/audio_engine.h"

#include <algorithm>

SpeedTrainer::SpeedTrainer(AudioEngine& engine, QObject* parent) : QObject(parent), engine_(engine) {}

int SpeedTrainer::stages() const
{
    // Example: start 60, target 100, step 15. The span is 40, ceil(40/15) is 3, so there are 4
    // stages at 60, 75, 90 and 100. A target at or below the start gives one stage.
    const int span = settings_.targetTempo - settings_.startTempo;
    if (span <= 0)
        return 1;
    // The last step may be short: it lands on the target, never past it.
    return 1 + (span + settings_.stepPercent - 1) / settings_.stepPercent;
}

int SpeedTrainer::tempoAt(int stage) const
{
    // Capped at the target, so the last stage may be a smaller step and no stage goes past the
    // target.
    return std::min(settings_.targetTempo, settings_.startTempo + stage * settings_.stepPercent);
}

QString SpeedTrainer::statusText() const
{
    if (state_ == State::Idle)
        return QString();
    const QString prefix = state_ == State::Paused ? QStringLiteral("练习暂停") : QStringLiteral("练习");
    return QStringLiteral("%1 %2/%3 · %4%").arg(prefix).arg(stage()).arg(stages()).arg(tempo());
}

void SpeedTrainer::setSongSettings(const TrainerSettings& settings)
{
    // A new song ends any run before its settings replace the old ones; reset also clears the gap.
    reset();
    settings_ = clampedTrainerSettings(settings);
    engine_.setLoopPreRollMs(settings_.leadInMs);
    emit leadInChanged(settings_.leadInMs);
}

void SpeedTrainer::start(const TrainerSettings& settings, qint64 loopStartMs, qint64 loopEndMs)
{
    settings_ = clampedTrainerSettings(settings);
    loopStartMs_ = loopStartMs;
    loopEndMs_ = loopEndMs;
    stage_ = 0;
    passes_ = 0;
    state_ = State::Running;
    engine_.setLoopPreRollMs(settings_.leadInMs);
    emit leadInChanged(settings_.leadInMs);
    // Called after state_ is Running, so the silence between passes starts with the first pass.
    applyGap();
    emit tempoRequested(tempo());
    emit stateChanged();
}

void SpeedTrainer::resume()
{
    if (state_ != State::Paused)
        return;
    state_ = State::Running;
    // Passes restart at zero, so the stage is heard passesPerStep full times after a resume.
    passes_ = 0;
    applyGap();
    emit tempoRequested(tempo());
    emit stateChanged();
}

void SpeedTrainer::pause()
{
    if (state_ != State::Running)
        return;
    state_ = State::Paused;
    applyGap();
    emit stateChanged();
}

void SpeedTrainer::reset()
{
    const bool was = state_ != State::Idle;
    state_ = State::Idle;
    stage_ = 0;
    passes_ = 0;
    applyGap();
    if (was)
        emit stateChanged();
}

void SpeedTrainer::applyGap()
{
    // The silence belongs to a running plan: plain looping stays seamless.
    engine_.setLoopGapMs(state_ == State::Running ? settings_.gapMs : 0);
}

void SpeedTrainer::onLoopWrapped()
{
    if (state_ != State::Running)
        return;
    ++passes_;
    // Example with passesPerStep 3: the third wrap makes passes_ 3 and the stage moves on. At the
    // last stage, passes keep counting and the tempo stays at the target.
    if (passes_ < settings_.passesPerStep || stage_ + 1 >= stages()) {
        emit stateChanged();
        return;
    }
    ++stage_;
    passes_ = 0;
    emit tempoRequested(tempo());
    emit stateChanged();
}

void SpeedTrainer::onStopped() { pause(); }

void SpeedTrainer::onSeeked()
{
    if (state_ != State::Running)
        return;
    const qint64 at = engine_.positionMs();
    // The loop is taken to begin a lead-in before A, floored at 0, so a seek into the lead-in does
    // not pause the run.
    const qint64 from = std::max<qint64>(0, loopStartMs_ - settings_.leadInMs);
    // Positions read back through whole frames land up to a millisecond early.
    if (at + 1 < from || at >= loopEndMs_)
        pause();
}

void SpeedTrainer::onTempoSetByUser() { pause(); }

void SpeedTrainer::onLoopChanged(qint64 startMs, qint64 endMs)
{
    // Loop changes are ignored while Idle. The same loop applied again does not pause a run.
    if (state_ == State::Idle || (startMs == loopStartMs_ && endMs == loopEndMs_))
        return;
    pause();
    // Resuming trains the loop as it is now.
    loopStartMs_ = startMs;
    loopEndMs_ = endMs;
}
