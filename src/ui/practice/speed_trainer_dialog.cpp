/*
 * Builds the speed trainer's settings dialog: six boxes seeded from a clamped copy of the given
 * settings, a plan label, and the Start, optional Resume and Cancel buttons. Each accept button
 * records its choice before calling accept(), so after exec() the caller reads choice() and
 * settings(). The start and target boxes push each other so the target never drops below the
 * start. Any change to start, target, step or passes rewrites the plan from settings(), which
 * turns the second boxes into whole milliseconds and clamps once more.
 */
#include "ui/practice/speed_trainer_dialog.h"

#include "ui/dialogs/dialog_styling.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The range is set before the value, so QSpinBox clamps an out-of-range value into lo..hi; the
// object name lets other code find the box.
QSpinBox* spin(int lo, int hi, int value, const QString& suffix, const QString& name)
{
    auto* box = new QSpinBox;
    box->setObjectName(name);
    box->setRange(lo, hi);
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

// Shows milliseconds as seconds with one decimal in half-second steps from 0 to hi; 1500 ms shows
// as 1.5 秒, and 1234 ms rounds to 1.2.
QDoubleSpinBox* seconds(double hi, int ms, const QString& name)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setRange(0, hi);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setValue(ms / 1000.0);
    box->setSuffix(QStringLiteral(" 秒"));
    return box;
}

} // namespace

SpeedTrainerDialog::SpeedTrainerDialog(const TrainerSettings& settings, bool canResume, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("变速练习"));
    setObjectName(QStringLiteral("speedTrainerDialog"));
    // The boxes are seeded from the clamped copy, never from the raw settings.
    const TrainerSettings s = clampedTrainerSettings(settings);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    start_ = spin(25, 225, s.startTempo, QStringLiteral(" %"), QStringLiteral("trainerStart"));
    step_ = spin(1, 100, s.stepPercent, QStringLiteral(" %"), QStringLiteral("trainerStep"));
    passes_ = spin(1, 99, s.passesPerStep, QStringLiteral(" 遍"), QStringLiteral("trainerPasses"));
    target_ = spin(25, 225, s.targetTempo, QStringLiteral(" %"), QStringLiteral("trainerTarget"));
    gap_ = seconds(10, s.gapMs, QStringLiteral("trainerGap"));
    leadIn_ = seconds(5, s.leadInMs, QStringLiteral("trainerLeadIn"));
    form->addRow(QStringLiteral("起始速度"), start_);
    form->addRow(QStringLiteral("每级提高"), step_);
    form->addRow(QStringLiteral("每级遍数"), passes_);
    form->addRow(QStringLiteral("目标速度"), target_);
    form->addRow(QStringLiteral("遍间静音"), gap_);
    form->addRow(QStringLiteral("前导"), leadIn_);
    layout->addLayout(form);
    plan_ = new QLabel;
    plan_->setObjectName(QStringLiteral("trainerPlan"));
    plan_->setWordWrap(true);
    layout->addWidget(plan_);

    auto* buttons = new QDialogButtonBox;
    startButton_ = buttons->addButton(QStringLiteral("开始"), QDialogButtonBox::AcceptRole);
    // Without a paused run resumeButton_ stays null, and every later use checks for that.
    if (canResume)
        resumeButton_ = buttons->addButton(QStringLiteral("继续"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // The second argument is true for exactly one accept button: Start when there is nothing to
    // resume, otherwise Resume.
    styleLikeKeyPickDialog(startButton_, !canResume);
    if (resumeButton_)
        styleLikeKeyPickDialog(resumeButton_, true);
    styleLikeKeyPickDialog(cancel, false);
    layout->addWidget(buttons);
    // choice_ is set before accept(), so once exec() returns Accepted, choice() names the button;
    // Cancel leaves it at Cancelled.
    connect(startButton_, &QPushButton::clicked, this, [this] {
        choice_ = Start;
        accept();
    });
    if (resumeButton_) {
        connect(resumeButton_, &QPushButton::clicked, this, [this] {
            choice_ = Resume;
            accept();
        });
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The target is never below the start.
    connect(start_, &QSpinBox::valueChanged, this, [this](int v) {
        // Raising the start past the target drags the target up, e.g. start 80 over target 70
        // makes the target 80; the target's handler then finds start equal, not greater, so the
        // two do not loop.
        if (target_->value() < v)
            target_->setValue(v);
        updatePlan();
    });
    connect(target_, &QSpinBox::valueChanged, this, [this](int v) {
        // Lowering the target below the start pulls the start down with it.
        if (start_->value() > v)
            start_->setValue(v);
        updatePlan();
    });
    connect(step_, &QSpinBox::valueChanged, this, &SpeedTrainerDialog::updatePlan);
    connect(passes_, &QSpinBox::valueChanged, this, &SpeedTrainerDialog::updatePlan);
    // Fills the plan once for the seeded values, since setting them before the connections emitted
    // nothing here.
    updatePlan();
}

TrainerSettings SpeedTrainerDialog::settings() const
{
    TrainerSettings s;
    s.startTempo = start_->value();
    s.stepPercent = step_->value();
    s.passesPerStep = passes_->value();
    s.targetTempo = target_->value();
    // Seconds back to whole milliseconds, e.g. 1.5 becomes 1500.
    s.gapMs = int(std::lround(gap_->value() * 1000));
    s.leadInMs = int(std::lround(leadIn_->value() * 1000));
    return clampedTrainerSettings(s);
}

void SpeedTrainerDialog::updatePlan()
{
    // Reads through settings(), so the plan shows the clamped values that will be used.
    const TrainerSettings s = settings();
    const int span = s.targetTempo - s.startTempo;
    // One stage for the start plus a ceiling division of the span by the step: start 60, target
    // 100, step 15 gives span 40, (40 + 14) / 15 = 3, so 4 stages; start equal to target gives 1.
    const int stages = span <= 0 ? 1 : 1 + (span + s.stepPercent - 1) / s.stepPercent;
    plan_->setText(QStringLiteral("共 %1 级：从 %2% 起，每 %3 遍提高 %4%，到 %5% 后保持。")
                       .arg(stages)
                       .arg(s.startTempo)
                       .arg(s.passesPerStep)
                       .arg(s.stepPercent)
                       .arg(s.targetTempo));
}
