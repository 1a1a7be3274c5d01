/*
 * Tests of WindowChrome, which gives MainWindow its resize bands, resize cursors, title-bar double
 * click and icon menu, and of how the control bar tightens as the window narrows. The fixture
 * shows a 1100x720 window and waits for that exact size, because the edge cases use absolute
 * coordinates. moveTo delivers a synthetic mouse move to whichever child lies under the point, so
 * the chrome is tested on moves that land on children as well as those sent to the window.
 */
#include "ui/window/main_window.h"
#include "ui/window/window_chrome.h"

#include "qt_test_app.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowChromeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(qtt::waitFor([&] { return window_->size() == QSize(1100, 720); }));
    }
    const MainWindowUi& ui() const { return window_->ui(); }
    WindowChrome* chrome() const { return window_->chrome(); }
    void moveTo(const QPoint& inWindow)
    {
        // Sent to the widget under the point, as the platform would.
        QWidget* target = window_->childAt(inWindow);
        // childAt returns null where no child lies under the point, so the window itself receives
        // the move.
        if (!target)
            target = window_.get();
        const QPoint local = target->mapFrom(window_.get(), inWindow);
        // A hover with no buttons pressed; the local and global positions are derived from the
        // same point.
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(window_->mapToGlobal(inWindow)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
    }
    void maximize(bool on)
    {
        if (on)
            window_->showMaximized();
        else
            window_->showNormal();
        // showMaximized and showNormal may not take effect at once, so the state is awaited.
        ASSERT_TRUE(qtt::waitFor([&] { return window_->isMaximized() == on; }));
    }
    std::unique_ptr<MainWindow> window_;
};

// A point in window coordinates and the edges and cursor expected there.
struct EdgeCase {
    int x, y;
    Qt::Edges edges;
    Qt::CursorShape cursor;
};

TEST_F(WindowChromeTest, ResizeBandsGiveTheirEdgesAndCursors)
{
    const int w = 1100, h = 720;
    // The bands reach six pixels in from each edge and stop at seven: x=6 gives LeftEdge while x=7
    // gives none. Corners combine two edges; top-left and bottom-right use the forward diagonal
    // cursor, and the other two corners use the backward diagonal.
    const EdgeCase cases[] = {
        {0, 0, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {w - 1, h - 1, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {w - 3, 2, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {4, h - 4, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
        {6, 300, Qt::LeftEdge, Qt::SizeHorCursor},
        {w - 6, 300, Qt::RightEdge, Qt::SizeHorCursor},
        {500, 6, Qt::TopEdge, Qt::SizeVerCursor},
        {500, h - 6, Qt::BottomEdge, Qt::SizeVerCursor},
        {7, 300, {}, Qt::ArrowCursor},
        {w - 7, 300, {}, Qt::ArrowCursor},
        {500, 7, {}, Qt::ArrowCursor},
        {550, 300, {}, Qt::ArrowCursor},
    };
    for (const EdgeCase& c : cases) {
        // resizeEdgesAt is checked directly first, then the cursor after a hover at the same
        // point.
        EXPECT_EQ(chrome()->resizeEdgesAt(QPoint(c.x, c.y)), c.edges) << c.x << "," << c.y;
        moveTo(QPoint(c.x, c.y));
        EXPECT_EQ(window_->cursor().shape(), c.cursor) << c.x << "," << c.y;
    }
}

TEST_F(WindowChromeTest, LeavingABandKeepsACursorSetByOthers)
{
    // x=2 lies in the left band and sets the horizontal resize cursor.
    moveTo(QPoint(2, 300));
    EXPECT_EQ(window_->cursor().shape(), Qt::SizeHorCursor);
    // A cursor set by other code while the pointer is in a band must not be reset to the arrow
    // when the pointer leaves.
    window_->setCursor(Qt::IBeamCursor);
    moveTo(QPoint(550, 300));
    EXPECT_EQ(window_->cursor().shape(), Qt::IBeamCursor);
    // A child's own pointing hand is never touched.
    moveTo(ui().controls.playButton->mapTo(window_.get(), QPoint(5, 5)));
    EXPECT_EQ(ui().controls.playButton->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(WindowChromeTest, NoResizeBandsWhileMaximised)
{
    // Once maximised, no point has edges, not even corners, and no resize cursor appears.
    maximize(true);
    for (const QPoint& p : {QPoint(0, 0), QPoint(3, 200), QPoint(window_->width() - 1, window_->height() - 1)}) {
        EXPECT_EQ(chrome()->resizeEdgesAt(p), Qt::Edges{});
        moveTo(p);
        EXPECT_NE(window_->cursor().shape(), Qt::SizeHorCursor);
        EXPECT_NE(window_->cursor().shape(), Qt::SizeFDiagCursor);
    }
}

TEST_F(WindowChromeTest, DoubleClickOnTitleTogglesMaximisedAndTheButtonFollows)
{
    EXPECT_EQ(ui().title.maxButton->toolTip(), QStringLiteral("最大化"));
    // The centre of the title bar is asserted to have no child, so the double click lands on the
    // bar itself.
    const QPoint empty(ui().title.titleBar->width() / 2, ui().title.titleBar->height() / 2);
    ASSERT_EQ(ui().title.titleBar->childAt(empty), nullptr);
    QTest::mouseDClick(ui().title.titleBar, Qt::LeftButton, {}, empty);
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isMaximized(); }));
    EXPECT_EQ(ui().title.maxButton->toolTip(), QStringLiteral("还原"));

    // A double click on the name label also toggles the state back.
    QTest::mouseDClick(ui().title.appNameLabel, Qt::LeftButton);
    ASSERT_TRUE(qtt::waitFor([&] { return !window_->isMaximized(); }));
    EXPECT_EQ(ui().title.maxButton->toolTip(), QStringLiteral("最大化"));

    // The max button's single click and tooltip follow the same state.
    QTest::mouseClick(ui().title.maxButton, Qt::LeftButton);
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isMaximized(); }));
    EXPECT_EQ(ui().title.maxButton->toolTip(), QStringLiteral("还原"));
}

// Opens the window menu from the icon, reads which entries are enabled, picks one.
QMap<QString, bool> openWindowMenuAndPick(QLabel* icon, const QString& pick)
{
    // The menu opens on the press, so the reading is queued with singleShot(0) to run from the
    // event loop. It waits for the popup, records each entry's enabled state under its text while
    // skipping separators, triggers the chosen entry and closes the menu. The caller reads the map
    // as soon as mousePress returns.
    QMap<QString, bool> enabled;
    QTimer::singleShot(0, [&] {
        qtt::waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; });
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // If no popup appeared, the map stays empty and the caller's size check fails.
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            enabled[a->text()] = a->isEnabled();
            if (a->text() == pick)
                chosen = a;
        }
        if (chosen)
            chosen->trigger();
        menu->close();
    });
    QTest::mousePress(icon, Qt::LeftButton);
    return enabled;
}

TEST_F(WindowChromeTest, WindowMenuEnablesItsEntriesByTheWindowState)
{
    QMap<QString, bool> normal = openWindowMenuAndPick(ui().title.appIconLabel, QStringLiteral("最大化"));
    // Six entries. In the normal state only the restore entry is disabled.
    ASSERT_EQ(normal.size(), 6);
    EXPECT_FALSE(normal[QStringLiteral("还原")]);
    for (const char* on : {"移动", "大小", "最小化", "最大化", "关闭"})
        EXPECT_TRUE(normal[QString::fromUtf8(on)]) << on;
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isMaximized(); }));

    // While maximised, restore is enabled; move, size and maximize are disabled; minimise and
    // close stay enabled.
    QMap<QString, bool> maximised = openWindowMenuAndPick(ui().title.appIconLabel, QStringLiteral("还原"));
    EXPECT_TRUE(maximised[QStringLiteral("还原")]);
    for (const char* off : {"移动", "大小", "最大化"})
        EXPECT_FALSE(maximised[QString::fromUtf8(off)]) << off;
    for (const char* on : {"最小化", "关闭"})
        EXPECT_TRUE(maximised[QString::fromUtf8(on)]) << on;
    ASSERT_TRUE(qtt::waitFor([&] { return !window_->isMaximized(); }));

    // Choosing the close entry is expected to hide the window.
    openWindowMenuAndPick(ui().title.appIconLabel, QStringLiteral("关闭"));
    EXPECT_TRUE(qtt::waitFor([&] { return !window_->isVisible(); }));
}

// The natural width of the left part of the bar at a given spacing.
int leftWidthAt(const MainWindowUi& ui, int spacing)
{
    int sum = 0, count = 0;
    for (int i = 0; i < ui.controls.controlLeftLayout->count(); ++i) {
        QWidget* w = ui.controls.controlLeftLayout->itemAt(i)->widget();
        if (!w)
            continue;
        sum += w->sizeHint().width();
        ++count;
    }
    return sum + spacing * (count - 1);
}

TEST_F(WindowChromeTest, ControlBarTightensThenClipsTheLeftPartKeepingVolumeWhole)
{
    struct Trial {
        int margin, spacing;
    };
    // Margin and spacing pairs, from the roomiest to the tightest.
    const Trial trials[] = {{8, 4}, {6, 3}, {4, 2}};
    QWidget* volume = ui().controls.volumeRow->parentWidget();
    QWidget* left = ui().controls.controlLeftLayout->parentWidget();
    const int volumeWidth = volume->sizeHint().width();
    // The bar width at which a trial just fits: a left part of 500 at spacing 4, a volume cluster
    // of 200 and a margin of 8 give 500 + 200 + 4 + 16 = 720.
    auto needed = [&](const Trial& t) { return leftWidthAt(ui(), t.spacing) + volumeWidth + 4 + 2 * t.margin; };

    // A width inside each regime: roomy, each trial just fitting, and nothing fitting.
    struct Row {
        int barWidth;
        Trial expected;
    };
    // Each trial is tested at exactly its needed width and one pixel below it, where the next
    // trial is expected. The tightest trial also stays in use 60 pixels below its need.
    QList<Row> rows{{needed(trials[0]) + 40, trials[0]}, {needed(trials[0]), trials[0]},
                    {needed(trials[0]) - 1, trials[1]}, {needed(trials[1]), trials[1]},
                    {needed(trials[1]) - 1, trials[2]}, {needed(trials[2]), trials[2]},
                    {needed(trials[2]) - 60, trials[2]}};
    int tested = 0;
    for (const Row& row : rows) {
        // Widths below the window's minimum cannot be reached and are skipped; tested must still
        // count at least one row.
        if (row.barWidth < window_->minimumWidth())
            continue;
        ++tested;
        window_->resize(row.barWidth, 720);
        // Waits for the control bar to take the window's width before reading the layout.
        ASSERT_TRUE(qtt::waitFor([&] { return ui().controls.controlBar->width() == row.barWidth; })) << row.barWidth;
        QCoreApplication::processEvents();
        const QMargins m = ui().controls.controlBarLayout->contentsMargins();
        EXPECT_EQ(m.left(), row.expected.margin) << row.barWidth;
        EXPECT_EQ(m.right(), row.expected.margin) << row.barWidth;
        EXPECT_EQ(ui().controls.controlLeftLayout->spacing(), row.expected.spacing) << row.barWidth;
        // The left part keeps its natural width; the volume cluster stays whole and inside.
        EXPECT_EQ(left->width(), leftWidthAt(ui(), row.expected.spacing)) << row.barWidth;
        const QRect v(volume->mapTo(ui().controls.controlBar, QPoint(0, 0)), volume->size());
        EXPECT_GE(v.width(), volumeWidth) << row.barWidth;
        EXPECT_LE(v.right(), ui().controls.controlBar->width() - 1) << row.barWidth;
        EXPECT_TRUE(volume->isVisible());
    }
    // At the smallest window the bar must still fit the volume cluster whole.
    window_->resize(window_->minimumWidth(), 480);
    ASSERT_TRUE(qtt::waitFor([&] { return ui().controls.controlBar->width() == window_->minimumWidth(); }));
    QCoreApplication::processEvents();
    const QRect v(volume->mapTo(ui().controls.controlBar, QPoint(0, 0)), volume->size());
    EXPECT_LE(v.right(), ui().controls.controlBar->width() - 1);
    EXPECT_GE(v.width(), volumeWidth);
    EXPECT_GT(tested, 0);
}

} // namespace
