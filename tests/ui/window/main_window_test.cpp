/*
 * Widget tests of a freshly built MainWindow: its first-start defaults, its minimum size, the
 * focus policy of its tool buttons, and screenshots saved for viewing. Each test builds its own
 * window in SetUp and shows it through showAt. showAt waits until the window is exposed and the
 * control bar has been laid out to a real width, and only then are sizes and visibility read.
 */
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QLabel>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        window_ = std::make_unique<MainWindow>();
    }
    // Resizes before showing and then waits until the control bar is wider than one pixel, so that
    // it has been laid out. The final processEvents flushes any pending layout work.
    void showAt(int w, int h)
    {
        window_->resize(w, h);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(qtt::waitFor([&] { return window_->ui().controls.controlBar->width() > 1; }));
        QCoreApplication::processEvents();
    }
    std::unique_ptr<MainWindow> window_;
};

// A null group gives null, so the ASSERT_NE checks fail cleanly instead of crashing on a missing
// group.
QAction* checkedAction(QActionGroup* group)
{
    return group ? group->checkedAction() : nullptr;
}

TEST_F(MainWindowTest, FirstStartShowsTheDesignedDefaults)
{
    showAt(1100, 720);
    const MainWindowUi& ui = window_->ui();
    EXPECT_EQ(window_->size(), QSize(1100, 720));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Sorvane播放器"));
    EXPECT_EQ(ui.songs.trackStack->currentIndex(), 0);
    ASSERT_NE(checkedAction(ui.songs.trackViewGroup), nullptr);
    EXPECT_EQ(checkedAction(ui.songs.trackViewGroup)->text(), QStringLiteral("列表"));
    ASSERT_NE(checkedAction(ui.controls.modeGroup), nullptr);
    EXPECT_EQ(checkedAction(ui.controls.modeGroup)->text(), QStringLiteral("列表循环"));
    EXPECT_EQ(ui.controls.volumeSlider->value(), 80);
    EXPECT_TRUE(ui.controls.waveToggle->isChecked());
    EXPECT_EQ(ui.wave.titleLabel->text(), QStringLiteral("未打开文件"));
    EXPECT_EQ(ui.wave.subtitleLabel->text(), QStringLiteral("添加本地音频，开始播放"));
    EXPECT_EQ(ui.title.appNameLabel->text(), QStringLiteral("Sorvane播放器"));
}

TEST_F(MainWindowTest, CannotShrinkBelowMinimumAndHiddenSlidersStayHidden)
{
    showAt(1100, 720);
    // A request below the minimum is expected to be clamped to at least 760x480.
    window_->resize(500, 300);
    QCoreApplication::processEvents();
    EXPECT_GE(window_->width(), 760);
    EXPECT_GE(window_->height(), 480);
    for (const QSize& s : {QSize(760, 480), QSize(1400, 900), QSize(900, 600)}) {
        window_->resize(s);
        QCoreApplication::processEvents();
        const MainWindowUi& ui = window_->ui();
        // The pitch, cents and tempo sliders must stay hidden at the minimum size, at a large size
        // and at one in between.
        for (QSlider* slider : {ui.controls.pitchSlider, ui.controls.centsSlider, ui.controls.tempoSlider})
            EXPECT_FALSE(slider->isVisible()) << s.width();
    }
}

TEST_F(MainWindowTest, NoToolButtonTakesFocus)
{
    showAt(1100, 720);
    // Every QToolButton anywhere in the window; the tooltip names any button that fails.
    for (QToolButton* b : window_->findChildren<QToolButton*>())
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->toolTip().toStdString();
}

// Saves the whole window for people to look at: build/screenshots/.
TEST_F(MainWindowTest, ScreenshotsAtDesignedAndMinimumSize)
{
    // A build-time output directory, created if it is missing.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QSize& s : {QSize(1100, 720), QSize(760, 480)}) {
        showAt(s.width(), s.height());
        // The exact size is awaited because the resize may not have taken effect by the time show
        // returns.
        ASSERT_TRUE(qtt::waitFor([&] { return window_->size() == s; }));
        QCoreApplication::processEvents();
        const QImage shot = window_->grab().toImage();
        // grab works in device pixels: at a ratio of 2, a 760x480 window gives a 1520x960 image.
        EXPECT_EQ(shot.size(), s * window_->devicePixelRatio());
        const QString file = dir + QStringLiteral("/window_%1x%2.png").arg(s.width()).arg(s.height());
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }
}

} // namespace
