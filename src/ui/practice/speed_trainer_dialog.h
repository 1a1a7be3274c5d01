#pragma once

#include "library/library_track.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

// The speed trainer's settings for the open song: start and target tempo,
// the step, passes per step, the silence between passes and the lead-in.
// Accepted with "开始" (from the start tempo) or, when a run is paused,
// "继续" (where it stopped).
class SpeedTrainerDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice { Cancelled, Start, Resume };

    SpeedTrainerDialog(const TrainerSettings& settings, bool canResume, QWidget* parent = nullptr);

    TrainerSettings settings() const;
    Choice choice() const { return choice_; }

    QSpinBox* startTempoBox() const { return start_; }
    QSpinBox* stepBox() const { return step_; }
    QSpinBox* passesBox() const { return passes_; }
    QSpinBox* targetTempoBox() const { return target_; }
    QDoubleSpinBox* gapBox() const { return gap_; }
    QDoubleSpinBox* leadInBox() const { return leadIn_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* resumeButton() const { return resumeButton_; }

private:
    void updatePlan();

    QSpinBox* start_ = nullptr;
    QSpinBox* step_ = nullptr;
    QSpinBox* passes_ = nullptr;
    QSpinBox* target_ = nullptr;
    QDoubleSpinBox* gap_ = nullptr;
    QDoubleSpinBox* leadIn_ = nullptr;
    QLabel* plan_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* resumeButton_ = nullptr;
    Choice choice_ = Cancelled;
};
