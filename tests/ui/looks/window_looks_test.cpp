/*
 * GoogleTest cases drive a real MainWindow through its look menu and check that the menu's checked
 * entry, icon colours, toolkit dialogs, saved settings and grabbed screenshots all follow the
 * picked look. The fixture clears the saved look keys before each window is built and again after
 * it is destroyed. TearDown also resets the process-wide current look and the application style
 * sheet, so every test starts on Paper. Looks are picked either by clicking through the menu with
 * pickWithMouse or by calling applyTheme directly. Rendered icon pixmaps or grabbed images are
 * then compared with the LookSwatch colours for that look.
 */
#include "ui/looks/app_icons.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/transport/transport_controller.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFrame>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowLooksTest : public ::testing::Test {
protected:
    // Saved look keys are removed before the window is constructed, because a MainWindow built
    // afterwards restores its look from them, as the restart tests below rely on.
    void SetUp() override
    {
        qtt::app();
        clearSavedLook();
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // Waiting for a real control bar width makes sure layout has run before tests read widget
        // widths or grab pixels.
        ASSERT_TRUE(qtt::waitFor([&] { return window_->ui().controls.controlBar->width() > 1; }));
    }
    // Both the current appearance key and the older darkTheme flag are removed; either one left
    // behind would make the next window restore a look other than Paper.
    static void clearSavedLook()
    {
        QSettings settings;
        settings.remove(QStringLiteral("window/appearance"));
        settings.remove(QStringLiteral("window/darkTheme"));
    }

    void TearDown() override
    {
        // The window is destroyed first, so any value it writes while being torn down is removed
        // by the clear that follows.
        window_.reset();
        clearSavedLook();
        // Later tests in this process start from the first look again.
        setCurrentLook(LookId::Paper);
        // Drops the application-wide style sheet the look applied, so no styling leaks into later
        // tests.
        qApp->setStyleSheet(QString());
    }

    const MainWindowUi& ui() const { return window_->ui(); }

    // Linear scan of the look group by data string; returns nullptr when nothing matches, which
    // some callers dereference without checking.
    QAction* lookAction(LookId look) const
    {
        for (QAction* a : ui().menus.lookGroup->actions()) {
            if (a->data().toString() == lookToId(look))
                return a;
        }
        return nullptr;
    }

    // Opens the look menu with the mouse and clicks the entry, as a user does.
    void pickWithMouse(LookId look)
    {
        QAction* action = lookAction(look);
        ASSERT_NE(action, nullptr);
        bool clicked = false;
        // The click on the entry is queued on a zero timer before the button is pressed, so it
        // still runs if opening the menu enters a nested event loop. It waits for the menu to
        // show, then clicks the entry's centre; if the menu never appears, clicked stays false and
        // the assertion below fails.
        QTimer::singleShot(0, [&] {
            QMenu* menu = ui().menus.lookMenu;
            if (!qtt::waitFor([&] { return menu->isVisible(); }))
                return;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            clicked = true;
        });
        QTest::mouseClick(ui().title.lookButton, Qt::LeftButton);
        ASSERT_TRUE(qtt::waitFor([&] { return clicked && !ui().menus.lookMenu->isVisible(); }));
        // A closed menu alone does not prove the look changed, so this also waits for currentLook;
        // processEvents then lets queued repaints and icon refreshes run.
        ASSERT_TRUE(qtt::waitFor([&] { return currentLook() == look; }));
        QCoreApplication::processEvents();
    }

    std::unique_ptr<MainWindow> window_;
};

// Renders at a fixed 24x24 size with device pixel ratio 1 and converts to ARGB32, so comparisons
// do not depend on screen scaling or the pixmap's native format.
QImage iconImage(const QToolButton* button)
{
    return button->icon().pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

using qtt::paintedIn;

// An exclusive group is expected to give exactly 1 here.
int checkedLookEntries(const QActionGroup* group)
{
    int checked = 0;
    for (const QAction* a : group->actions())
        checked += a->isChecked() ? 1 : 0;
    return checked;
}

TEST_F(WindowLooksTest, LookMenuListsTheFourLooksWithPaperChecked)
{
    const QList<QAction*> actions = ui().menus.lookGroup->actions();
    ASSERT_EQ(actions.size(), 4);
    // Entry i is also matched against kAllLooks[i], so the menu must follow kAllLooks order.
    const char* titles[] = {"纸砚", "墨夜", "素月", "朱砂"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(actions[i]->data().toString(), lookToId(kAllLooks[i]));
        EXPECT_TRUE(actions[i]->isCheckable());
    }
    EXPECT_TRUE(ui().menus.lookGroup->isExclusive());
    EXPECT_EQ(checkedLookEntries(ui().menus.lookGroup), 1);
    EXPECT_TRUE(actions[0]->isChecked());
}

TEST_F(WindowLooksTest, PickingALookRestylesTheWindowAndRedrawsEveryControlIcon)
{
    // Paper comes last, so each step is a real change from the previous look and the loop ends on
    // the look it started from.
    for (LookId look : {LookId::Night, LookId::Zhusha, LookId::Suyue, LookId::Paper}) {
        SCOPED_TRACE(lookToId(look).toStdString());
        // Unlocked by hand: a refit after the look change must lock it again.
        ui().controls.modeButton->setMinimumWidth(0);
        ui().controls.modeButton->setMaximumWidth(QWIDGETSIZE_MAX);

        pickWithMouse(look);
        const LookSwatch s = lookSwatch(look);

        EXPECT_EQ(checkedLookEntries(ui().menus.lookGroup), 1);
        EXPECT_TRUE(lookAction(look)->isChecked());

        const MainWindowUi& u = ui();
        // Each of these is expected in the look's ink; the play button is checked separately
        // because it sits on the accent and uses onAccent.
        const QToolButton* inked[] = {
            u.controls.restartButton, u.controls.prevButton, u.controls.nextButton, u.controls.resetAllButton, u.controls.favoriteButton, u.controls.modeButton, u.controls.setAButton,
            u.controls.setBButton,    u.controls.editAbButton, u.controls.clearAbButton, u.controls.waveToggle,  u.controls.pitchReset, u.controls.centsReset,
            u.controls.tempoReset,    u.controls.pitchDown,  u.controls.pitchUp,   u.controls.centsDown,     u.controls.centsUp,    u.controls.tempoDown,
            u.controls.tempoUp,       u.controls.muteButton, u.controls.outputDeviceButton, u.songs.trackViewButton, u.title.menuButton, u.title.lookButton,
            u.title.compactModeButton, u.title.minButton, u.title.maxButton, u.title.closeButton,
        };
        for (const QToolButton* b : inked) {
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(paintedIn(iconImage(b), s.ink)) << b->toolTip().toStdString();
        }
        EXPECT_TRUE(paintedIn(iconImage(u.controls.playButton), s.onAccent));

        // Minimum and maximum both equal to sizeHint show that the refit after the look change
        // locked the width again after it was unlocked at the top of the loop.
        EXPECT_EQ(u.controls.modeButton->minimumWidth(), u.controls.modeButton->sizeHint().width());
        EXPECT_EQ(u.controls.modeButton->maximumWidth(), u.controls.modeButton->sizeHint().width());
    }
}

TEST_F(WindowLooksTest, NightDrawsIconsInItsInkAndPlayInItsOnAccent)
{
    pickWithMouse(LookId::Night);
    // Literal colours pin Night's ink and onAccent independently of lookSwatch, and the play icon
    // must not contain the ink colour as well.
    EXPECT_TRUE(paintedIn(iconImage(ui().controls.restartButton), QColor(0xe8, 0xea, 0xed)));
    EXPECT_TRUE(paintedIn(iconImage(ui().controls.playButton), QColor(0x10, 0x20, 0x18)));
    EXPECT_FALSE(paintedIn(iconImage(ui().controls.playButton), QColor(0xe8, 0xea, 0xed)));
}

TEST_F(WindowLooksTest, ASetMarkSitsOnTheAccentInOnAccentColour)
{
    // The look is applied without the menu and the A mark is checked by hand, then
    // refreshControlIcons redraws from that state: the checked mark expects onAccent, while
    // unchecked B stays in ink.
    window_->looks()->applyTheme(LookId::Night);
    ui().controls.setAButton->setCheckable(true);
    ui().controls.setAButton->setChecked(true);
    window_->transport()->refreshControlIcons();
    const LookSwatch s = lookSwatch(LookId::Night);
    EXPECT_TRUE(paintedIn(iconImage(ui().controls.setAButton), s.onAccent));
    EXPECT_TRUE(paintedIn(iconImage(ui().controls.setBButton), s.ink));
}

// Same rendering as the button overload, so a button's icon and a freshly drawn AppIcons icon
// compare pixel for pixel.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(WindowLooksTest, ModeButtonShowsTheCheckedModeOrElseTheFirst)
{
    QActionGroup* group = ui().controls.modeGroup;
    const QList<QAction*> actions = group->actions();
    ASSERT_EQ(actions.size(), 5);
    const QColor ink = Looks::theme().ink;
    // Indexed by each action's integer data, so mode actions must carry data 0 to 4 in this order.
    const std::function<QIcon(const QColor&)> drawingOf[] = {AppIcons::modePlayOrder, AppIcons::modeSequential,
                                                             AppIcons::modeShuffle, AppIcons::modeRepeatOne,
                                                             AppIcons::modeStopAfterOne};
    const auto expectShows = [&](QAction* action) {
        // The button's tooltip falls back to the action text when the action has no tooltip of its
        // own.
        EXPECT_EQ(ui().controls.modeButton->toolTip(), action->toolTip().isEmpty() ? action->text() : action->toolTip());
        EXPECT_EQ(iconImage(ui().controls.modeButton), iconImage(drawingOf[action->data().toInt()](ink)));
        EXPECT_EQ(iconImage(action->icon()), iconImage(drawingOf[action->data().toInt()](ink)));
    };

    for (QAction* action : actions) {
        SCOPED_TRACE(action->text().toStdString());
        action->setChecked(true);
        window_->transport()->refreshModeButton(ink);
        expectShows(action);
    }

    // A check set with signals blocked, as a restore sets it.
    {
        // Blocked signals mean nothing is told about the change, so refreshModeButton must read
        // the checked state itself; the loop below leaves index 2 as the only checked action.
        const QSignalBlocker block(actions[2]);
        actions[2]->setChecked(true);
    }
    for (QAction* a : actions) {
        if (a != actions[2]) {
            const QSignalBlocker block(a);
            a->setChecked(false);
        }
    }
    window_->transport()->refreshModeButton(ink);
    expectShows(actions[2]);

    // A non-exclusive group lets every action be unchecked; with none checked, the button must
    // show the first mode.
    group->setExclusive(false);
    for (QAction* a : actions)
        a->setChecked(false);
    window_->transport()->refreshModeButton(ink);
    expectShows(actions.first());
}

TEST_F(WindowLooksTest, ToolkitDialogsFollowTheLook)
{
    pickWithMouse(LookId::Night);
    const QColor bg = lookSwatch(LookId::Night).bg;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Sorvane播放器"), QStringLiteral("无法打开音频输出设备"),
                    QMessageBox::Ok, window_.get());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Pixel (3,3) lies just inside the box's edge and must be Night's background, so a plain
    // toolkit dialog parented to the window takes the look.
    EXPECT_EQ(box.grab().toImage().pixelColor(3, 3), bg);
    box.hide();

    QInputDialog input(window_.get());
    input.setLabelText(QStringLiteral("新名称"));
    input.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));
    EXPECT_EQ(input.grab().toImage().pixelColor(3, 3), bg);
    EXPECT_EQ(input.palette().color(QPalette::WindowText), lookSwatch(LookId::Night).ink);
}

TEST_F(WindowLooksTest, ThePickedLookComesBackWithTheNextWindow)
{
    pickWithMouse(LookId::Zhusha);
    window_->close();
    window_.reset();
    // With the process-wide look reset to Paper, the new window can reach Zhusha only by reading
    // the saved setting.
    setCurrentLook(LookId::Paper);

    window_ = std::make_unique<MainWindow>();
    EXPECT_EQ(currentLook(), LookId::Zhusha);
    EXPECT_TRUE(lookAction(LookId::Zhusha)->isChecked());
    EXPECT_EQ(checkedLookEntries(ui().menus.lookGroup), 1);
    EXPECT_TRUE(paintedIn(iconImage(ui().controls.restartButton), lookSwatch(LookId::Zhusha).ink));
}

TEST_F(WindowLooksTest, AnOlderDarkFlagAloneRestoresTheDarkLook)
{
    window_.reset();
    {
        QSettings settings;
        // Only the older flag is written; the appearance key was cleared in SetUp, so Night must
        // come from this flag alone.
        settings.setValue(QStringLiteral("window/darkTheme"), true);
    }
    window_ = std::make_unique<MainWindow>();
    EXPECT_EQ(currentLook(), LookId::Night);
    EXPECT_TRUE(lookAction(LookId::Night)->isChecked());
    EXPECT_EQ(qApp->palette().color(QPalette::Window), lookSwatch(LookId::Night).bg);
}

TEST_F(WindowLooksTest, TitleBarShowsTheApplicationIcon)
{
    const QPixmap icon = ui().title.appIconLabel->pixmap();
    ASSERT_FALSE(icon.isNull());
    // The drawn tile is green in its middle, whatever the look.
    const QImage img = icon.toImage().scaled(28, 28);
    const QColor middle = img.pixelColor(4, 14);
    EXPECT_GT(middle.green(), middle.red() + 40);
}

// The whole window in each look, saved for people to look at, with colours sampled
// where the user sees each surface.
TEST_F(WindowLooksTest, ScreenshotsInEveryLookShowTheSwatch)
{
    // The directory comes from a build-time macro and is created if missing.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    QTreeWidget* list = ui().songs.playlistView;
    // Two rows are added and the first is made current, so a selected row exists to sample the
    // selection colour from.
    auto* row = new QTreeWidgetItem(list, {QStringLiteral("春天.mp3"), QStringLiteral("C"), QStringLiteral("03:12"),
                                           QStringLiteral("王菲")});
    new QTreeWidgetItem(list, {QStringLiteral("Bravo.flac"), QStringLiteral("G"), QStringLiteral("01:05"),
                               QStringLiteral("Choir")});
    list->setCurrentItem(row);

    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        pickWithMouse(look);
        const LookSwatch s = lookSwatch(look);
        const QImage shot = window_->grab().toImage();
        ASSERT_TRUE(shot.save(dir + QStringLiteral("/window_look_%1.png").arg(lookToId(look))));

        // Points are given in a child widget's coordinates and mapped into the window, because the
        // grabbed image covers the whole window.
        const auto at = [&](QWidget* w, QPoint p) { return shot.pixelColor(w->mapTo(window_.get(), p)); };
        QWidget* title = ui().title.titleBar;
        EXPECT_EQ(at(title, QPoint(title->width() / 2, 8)), s.bg);
        QFrame* bar = ui().controls.controlBar;
        EXPECT_EQ(at(bar, QPoint(bar->width() / 2, 4)), s.bar);
        QToolButton* play = ui().controls.playButton;
        EXPECT_EQ(at(play, QPoint(play->width() / 2, 5)), s.accent);
        const QRect r = list->visualItemRect(row);
        // Sampled near the right end of the selected row at its vertical centre, where the
        // selection fill is expected rather than row text.
        EXPECT_EQ(at(list->viewport(), QPoint(r.right() - 4, r.center().y())), s.sel);
    }
}

} // namespace
