// The compact player on its own and compact mode in the real window: placing,
// restoring, the texts it mirrors and the input it takes, under the offscreen
// platform with real mouse and key events. Screenshots of it with nothing open,
// in every look, go to build/screenshots/.
#include "main/single_instance.h"
#include "player/play_mode.h"
#include "ui/looks/app_icons.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/window/main_window.h"
#include "ui/mpris/mpris_service.h"

#include "qt_test_app.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// The settings key for the compact player's place; both fixtures remove it before and after tests
// so no stored place carries over.
const QString kPosKey = QStringLiteral("window/compactPos");

// Finds a child label by object name, returning null when none has that name.
QLabel* label(const QWidget* w, const char* name) { return w->findChild<QLabel*>(QString::fromLatin1(name)); }

// A hand's double click: press, release, press (the second one also reported as a double click), release.
void doubleClick(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    QTest::mousePress(widget, button, {}, at);
    QTest::mouseRelease(widget, button, {}, at);
    QTest::mousePress(widget, button, {}, at);
    QTest::mouseDClick(widget, button, {}, at);
    QTest::mouseRelease(widget, button, {}, at);
}

// A button's own full width: its size hint, unless the style sheet caps it.
int fullWidth(const QToolButton* b) { return std::min(b->sizeHint().width(), b->maximumWidth()); }

// The seven buttons of the bottom row, in the order the row test expects them from left to right;
// the restore button is not among them.
QList<QToolButton*> rowButtons(const CompactPlayerWindow& c)
{
    return {c.modeButton(), c.restartButton(), c.prevButton(), c.playButton(), c.nextButton(), c.resetAllButton(),
            c.favoriteButton()};
}

// Renders the icon at 24×24 and device pixel ratio 1 and passes the image with the colour to
// qtt::paintedIn.
bool paintedIn(const QIcon& icon, const QColor& colour)
{
    return qtt::paintedIn(icon.pixmap(QSize(24, 24), 1.0).toImage(), colour);
}

// The compact player alone, in the current look as the window would show it.
class CompactPlayerWindowTest : public ::testing::Test {
protected:
    // The palette and style sheet of the current look are applied before the player is made, so it
    // is built and sized under that look; adjustSize then sets its size from its hint.
    void SetUp() override
    {
        qtt::app();
        applyLookPalette(currentLook());
        applyLookStyleSheet(currentLook());
        player_ = std::make_unique<CompactPlayerWindow>();
        player_->adjustSize();
        player_->move(40, 40);
        player_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(player_.get()));
    }
    void TearDown() override
    {
        player_.reset();
        // The style sheet is application-wide, so it is cleared for the tests that follow.
        qApp->setStyleSheet(QString());
    }
    std::unique_ptr<CompactPlayerWindow> player_;
};

TEST_F(CompactPlayerWindowTest, LongNamesAreElidedInTheMiddleAndShownWholeInTheTooltip)
{
    const QString longChinese = QStringLiteral("在那遥远的地方有一位好姑娘人们走过了她的帐房都要回头留恋地张望（现场版）.flac");
    const QString longLatin = QStringLiteral("Variations on a Theme by Paganini for Two Pianos, Op. 35 - live 1963.wav");
    struct Case {
        QString name;
        bool elided;
        QString shown; // when not elided
    };
    // The two long names must be elided; the short one is shown as it is; an empty name shows 无
    // both as the text and after the tooltip's prefix.
    const Case cases[] = {
        {longChinese, true, {}},
        {longLatin, true, {}},
        {QStringLiteral("短歌.mp3"), false, QStringLiteral("短歌.mp3")},
        {QString(), false, QStringLiteral("无")},
    };
    QLabel* title = label(player_.get(), "compactTitle");
    QLabel* next = label(player_.get(), "compactNext");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(next, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        player_->setTitle(c.name);
        player_->setNextTitle(c.name);
        // Title and next line follow the same elision rules and differ only in their tooltip
        // prefixes.
        for (auto [l, prefix] : {std::pair{title, QStringLiteral("当前：")}, std::pair{next, QStringLiteral("下一首：")}}) {
            EXPECT_EQ(l->toolTip(), prefix + (c.name.isEmpty() ? QStringLiteral("无") : c.name));
            const QString text = l->text();
            // Elided or not, the text shown always fits the label's width.
            EXPECT_LE(l->fontMetrics().horizontalAdvance(text), l->width());
            if (!c.elided) {
                EXPECT_EQ(text, c.shown);
                continue;
            }
            // Shortened in the middle: both ends of the name survive.
            const qsizetype dots = text.indexOf(QChar(0x2026));
            // An ellipsis index above 1 and below size − 2 keeps at least two characters on each
            // side; with the prefix and suffix checks this proves the cut is in the middle.
            ASSERT_GT(dots, 1) << text.toStdString();
            EXPECT_LT(dots, text.size() - 2) << text.toStdString();
            EXPECT_TRUE(c.name.startsWith(text.left(dots))) << text.toStdString();
            EXPECT_TRUE(c.name.endsWith(text.mid(dots + 1))) << text.toStdString();
        }
    }

    // A wider window shows more of the same name.
    player_->setTitle(longChinese);
    // Widening the window by 200 px lets the label elide again with more characters; waitFor
    // because the new layout arrives through events. title() still returns the whole name.
    const qsizetype before = title->text().size();
    player_->resize(player_->width() + 200, player_->height());
    ASSERT_TRUE(qtt::waitFor([&] { return title->text().size() > before; }));
    EXPECT_EQ(player_->title(), longChinese);
}

TEST_F(CompactPlayerWindowTest, NeverNarrowerThanItsButtonRow)
{
    // The row is the buttons' size hints plus six 4 px gaps between seven buttons; seven 28 px
    // hints, for instance, give 196 + 24 = 220, and the window's hint then is 236.
    const int row = player_->controlRowWidth();
    int sum = 0;
    for (QToolButton* b : rowButtons(*player_))
        sum += b->sizeHint().width();
    EXPECT_EQ(row, sum + 6 * 4);
    EXPECT_EQ(player_->sizeHint().width(), row + 16);
    // The minimum size hint equals the size hint, so a layout cannot squeeze the player below it.
    EXPECT_EQ(player_->minimumSizeHint(), player_->sizeHint());

    // The long title keeps the labels from being what sets the width; whole counts each button at
    // its own width capped by its maximum, the six gaps and the 16 px the size hint adds.
    player_->setTitle(QStringLiteral("一首名字非常非常长的歌曲，长到足以把任何不讲道理的窗口撑得很宽很宽很宽.mp3"));
    int whole = 16 + 6 * 4;
    for (QToolButton* b : rowButtons(*player_))
        whole += fullWidth(b);
    // 60 and 0 are far below the row and whole − 1 is one pixel short; each resize must end with
    // the window at least whole wide.
    for (int asked : {60, 0, whole - 1}) {
        SCOPED_TRACE(asked);
        player_->resize(asked, player_->height());
        QCoreApplication::processEvents();
        EXPECT_GE(player_->width(), whole);
        EXPECT_GE(player_->minimumWidth(), whole);
        // Every button whole, inside the window, left to right without overlap.
        int right = 0;
        for (QToolButton* b : rowButtons(*player_)) {
            // The button's rectangle in the window's coordinates, for the containment and order
            // checks.
            const QRect r(b->mapTo(player_.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(player_->rect().contains(r)) << b->toolTip().toStdString();
            EXPECT_EQ(b->width(), fullWidth(b)) << b->toolTip().toStdString();
            // right is one past the previous button's last pixel, so buttons may touch but any
            // overlap fails.
            EXPECT_GE(r.left(), right) << b->toolTip().toStdString();
            right = r.right() + 1;
        }
    }
}

TEST_F(CompactPlayerWindowTest, DoubleClickRestoresOnTheNamesAndTheEmptyAreaNotOnAButton)
{
    player_->favoriteButton()->setEnabled(false); // as with nothing open: its clicks pass to its parent
    QLabel* title = label(player_.get(), "compactTitle");
    QLabel* next = label(player_.get(), "compactNext");
    QLabel* key = label(player_.get(), "compactKey");
    const struct {
        const char* where;
        QWidget* widget;
        QPoint at;
        bool restores;
    } cases[] = {
        {"current name", title, title->rect().center(), true},
        {"next name", next, next->rect().center(), true},
        {"key line", key, key->rect().center(), true},
        {"empty margin", player_.get(), QPoint(3, 3), true},
        {"play button", player_->playButton(), player_->playButton()->rect().center(), false},
        {"next button", player_->nextButton(), player_->nextButton()->rect().center(), false},
        {"restore button", player_->restoreButton(), player_->restoreButton()->rect().center(), false},
        {"disabled favourite button", player_->favoriteButton(), player_->favoriteButton()->rect().center(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // A new spy for each case and each button, so counts never carry over.
        QSignalSpy restore(player_.get(), &CompactPlayerWindow::restoreRequested);
        doubleClick(c.widget, Qt::LeftButton, c.at);
        // The restore button restores on its click, which a double click also is.
        if (c.widget == player_->restoreButton())
            EXPECT_EQ(restore.count(), 2);
        else
            EXPECT_EQ(restore.count(), c.restores ? 1 : 0);
        // Right-button double clicks restore nowhere.
        QSignalSpy right(player_.get(), &CompactPlayerWindow::restoreRequested);
        doubleClick(c.widget, Qt::RightButton, c.at);
        EXPECT_EQ(right.count(), 0);
    }
}

// Where no window manager takes the move (as here), the window follows the pointer itself.
TEST_F(CompactPlayerWindowTest, DraggingAnywhereButAButtonMovesTheWindow)
{
    player_->favoriteButton()->setEnabled(false);
    QLabel* title = label(player_.get(), "compactTitle");
    QLabel* time = label(player_.get(), "compactTime");
    const struct {
        const char* where;
        QWidget* widget;
        QPoint at;
        bool moves;
    } cases[] = {
        {"current name", title, title->rect().center(), true},
        {"time", time, time->rect().center(), true},
        {"empty margin", player_.get(), QPoint(3, 3), true},
        {"play button", player_->playButton(), player_->playButton()->rect().center(), false},
        {"disabled favourite button", player_->favoriteButton(), player_->favoriteButton()->rect().center(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Each case starts from (40, 40); waitFor because the move may only land through events.
        player_->move(40, 40);
        ASSERT_TRUE(qtt::waitFor([&] { return player_->pos() == QPoint(40, 40); }));
        // The pointer's way on the screen, in small steps, as the widget then sits.
        const QPoint from = c.widget->mapToGlobal(c.at);
        QTest::mousePress(c.widget, Qt::LeftButton, {}, c.at);
        // Eight steps of (6, 3) move the pointer 48 right and 24 down; positions are mapped again
        // at each step because the widget moves with a dragged window, which then ends at (40 +
        // 48, 40 + 24) = (88, 64).
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(c.widget, c.widget->mapFromGlobal(from + QPoint(6 * i, 3 * i)));
        QTest::mouseRelease(c.widget, Qt::LeftButton, {}, c.widget->mapFromGlobal(from + QPoint(48, 24)));
        // Pending move events are handled before the position is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(player_->pos(), c.moves ? QPoint(88, 64) : QPoint(40, 40));
    }
}

TEST_F(CompactPlayerWindowTest, SpacePressesPlayOnceWithoutRepeatOrModifiers)
{
    QSignalSpy play(player_->playButton(), &QToolButton::clicked);
    player_->activateWindow();
    player_->setFocus();
    QTest::keyClick(player_.get(), Qt::Key_Space);
    EXPECT_EQ(play.count(), 1);
    // Space with Shift or Control does not press play.
    QTest::keyClick(player_.get(), Qt::Key_Space, Qt::ShiftModifier);
    QTest::keyClick(player_.get(), Qt::Key_Space, Qt::ControlModifier);
    // A bare press with no release counts, so play reacts to the press; the auto-repeat event
    // after it adds nothing.
    QTest::sendKeyEvent(QTest::KeyAction::Press, player_.get(), Qt::Key_Space, ' ', Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    QCoreApplication::sendEvent(player_.get(), &repeat);
    EXPECT_EQ(play.count(), 2); // the plain press, not the auto-repeat
}

TEST_F(CompactPlayerWindowTest, CloseIsRefusedAndAsksForTheMainWindow)
{
    QSignalSpy restore(player_.get(), &CompactPlayerWindow::restoreRequested);
    // close() returns false as the close is refused; restoreRequested fires once instead and the
    // player stays shown, and with WA_QuitOnClose off it never counts as a window whose closing
    // quits.
    EXPECT_FALSE(player_->close());
    EXPECT_EQ(restore.count(), 1);
    EXPECT_TRUE(player_->isVisible());
    EXPECT_FALSE(player_->testAttribute(Qt::WA_QuitOnClose));
}

// Compact mode in the real main window, with a preference store of this process.
class CompactModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        // Removed before the window is made, so the first entry in each test finds no stored
        // place.
        QSettings().remove(kPosKey);
        open();
    }
    void TearDown() override
    {
        window_.reset();
        QSettings().remove(kPosKey);
        // Looks and the application style sheet outlive the window, so they are set back for the
        // next test.
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }
    void open()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->move(0, 0);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // A restart of the program: the window closes (saving its preferences) and a new one opens.
    void restart()
    {
        window_->close();
        window_.reset();
        open();
    }
    CompactPlayerWindow& compact() { return *window_->compactPlayer(); }
    CompactMode& mode() { return *window_->compactMode(); }
    void enter()
    {
        QTest::mouseClick(window_->ui().title.compactModeButton, Qt::LeftButton);
        // Compact mode swaps the windows: entry is done once the player shows and the main window
        // hides.
        ASSERT_TRUE(qtt::waitFor([&] { return compact().isVisible() && !window_->isVisible(); }));
    }
    void restoreWithButton()
    {
        QTest::mouseClick(compact().restoreButton(), Qt::LeftButton);
        ASSERT_TRUE(qtt::waitFor([&] { return !compact().isVisible() && window_->isVisible(); }));
    }
    bool centredOnWindow()
    {
        // Centred means the frame centres are within 1 px on each axis, as halving an odd size
        // rounds.
        const QPoint d = compact().frameGeometry().center() - window_->frameGeometry().center();
        return std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1;
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(CompactModeTest, FirstEntryIsCentredOnTheMainWindowWhichHides)
{
    enter();
    EXPECT_TRUE(mode().isCompactMode());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(centredOnWindow()) << compact().frameGeometry().x() << "," << compact().frameGeometry().y();
    EXPECT_EQ(compact().size(), compact().sizeHint());
    EXPECT_EQ(compact().windowTitle(), QStringLiteral("Sorvane播放器"));
    // No parent and frameless: a top-level window of its own, not kept on top.
    EXPECT_EQ(compact().parentWidget(), nullptr);
    EXPECT_TRUE(compact().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(compact().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    restoreWithButton();
    EXPECT_FALSE(mode().isCompactMode());
}

TEST_F(CompactModeTest, ComesBackWhereItWasLeftAlsoAfterARestart)
{
    enter();
    compact().move(37, 41);
    restoreWithButton();
    // The place is written on restore and used at the next entry, wherever the main window has
    // gone since.
    EXPECT_EQ(QSettings().value(kPosKey).toPoint(), QPoint(37, 41));
    window_->move(200, 100); // the main window moved meanwhile: no matter
    enter();
    EXPECT_EQ(compact().pos(), QPoint(37, 41));

    // Quit while in compact mode: the place is stored with the rest of the preferences.
    compact().move(61, 23);
    // Closing while in compact mode stores the place; the new window starts in normal mode with
    // the player hidden, yet the next entry uses it.
    restart();
    EXPECT_FALSE(mode().isCompactMode());
    EXPECT_FALSE(compact().isVisible());
    EXPECT_EQ(QSettings().value(kPosKey).toPoint(), QPoint(61, 23));
    enter();
    EXPECT_EQ(compact().pos(), QPoint(61, 23));
}

TEST_F(CompactModeTest, AStoredPlaceOnNoScreenIsCentredOnTheMainWindow)
{
    // The union of every screen's available area; both cases lie outside it.
    QRect screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens |= s->availableGeometry();
    const struct {
        const char* why;
        QPoint stored;
    } cases[] = {
        {"right of and below every screen", screens.bottomRight() + QPoint(400, 400)},
        {"far left, as a detached monitor leaves it", QPoint(screens.left() - 5000, screens.top() + 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QSettings().setValue(kPosKey, c.stored);
        enter();
        EXPECT_TRUE(centredOnWindow()) << compact().x() << "," << compact().y();
        restoreWithButton();
    }
    // A place that still touches a screen is kept, even partly off it.
    const QPoint edge = screens.topLeft() - QPoint(compact().width() / 2, 0);
    QSettings().setValue(kPosKey, edge);
    enter();
    EXPECT_EQ(compact().pos(), edge);
}

TEST_F(CompactModeTest, ClosingTheCompactPlayerRestoresAndNeverQuits)
{
    // Counted to show that hiding the main window and closing the player never make the program's
    // last window close.
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    enter();
    compact().move(12, 34);
    // The close is refused, yet it restores the main window and stores the place as the restore
    // button does.
    EXPECT_FALSE(compact().close());
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isVisible(); }));
    EXPECT_FALSE(compact().isVisible());
    EXPECT_FALSE(mode().isCompactMode());
    EXPECT_EQ(lastClosed.count(), 0);
    EXPECT_EQ(QSettings().value(kPosKey).toPoint(), QPoint(12, 34));

    // Double-clicking the name restores as well.
    enter();
    QLabel* title = label(&compact(), "compactTitle");
    doubleClick(title, Qt::LeftButton, title->rect().center());
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isVisible(); }));
    EXPECT_FALSE(compact().isVisible());
    EXPECT_EQ(lastClosed.count(), 0);
}

TEST_F(CompactModeTest, WithNothingOpenItSaysSo)
{
    enter();
    // With nothing open: a placeholder title, an empty next title whose tooltip says 无, a hint on
    // the key line, zero time and a disabled favourite button.
    EXPECT_EQ(compact().title(), QStringLiteral("未打开文件"));
    EXPECT_EQ(label(&compact(), "compactTitle")->text(), QStringLiteral("未打开文件"));
    EXPECT_EQ(compact().nextTitle(), QString());
    EXPECT_EQ(label(&compact(), "compactNext")->toolTip(), QStringLiteral("下一首：无"));
    EXPECT_EQ(label(&compact(), "compactKey")->text(), QStringLiteral("添加本地音频，开始播放"));
    EXPECT_EQ(label(&compact(), "compactTime")->text(), QStringLiteral("00:00 / 00:00"));
    EXPECT_FALSE(compact().favoriteButton()->isEnabled());
}

TEST_F(CompactModeTest, NextLineShowsTheSongANextPressPlaysInEveryMode)
{
    // The next line and its tooltip show the file name of the path the next press would play.
    const QStringList queue{QStringLiteral("/练习/一.wav"), QStringLiteral("/练习/二.flac"), QStringLiteral("/练习/三.mp3")};
    window_->playlist().replacePaths(queue);
    const struct {
        PlayMode mode;
        int current;
        QString next;
    } cases[] = {
        // The end of the song would repeat it, or stop: "next" still moves on.
        {PlayMode::RepeatOne, 0, QStringLiteral("二.flac")},
        {PlayMode::StopAfterOne, 1, QStringLiteral("三.mp3")},
        {PlayMode::RepeatAll, 0, QStringLiteral("二.flac")},
        {PlayMode::Sequential, 1, QStringLiteral("三.mp3")},
        // At the last song only the whole-list repeat goes round.
        {PlayMode::RepeatAll, 2, QStringLiteral("一.wav")},
        {PlayMode::RepeatOne, 2, QString()},
        {PlayMode::StopAfterOne, 2, QString()},
        {PlayMode::Sequential, 2, QString()},
    };
    enter();
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 at %2").arg(int(c.mode)).arg(c.current).toStdString());
        window_->playlist().setCurrentIndex(c.current, false);
        QAction* action = nullptr;
        // Finds the menu action whose data holds the mode as an int; trigger() runs it as a menu
        // pick, so the player updates through the same path as the bar.
        for (QAction* a : window_->ui().controls.modeGroup->actions())
            if (a->data().toInt() == int(c.mode))
                action = a;
        ASSERT_NE(action, nullptr);
        action->trigger(); // as picked from the mode button's menu
        EXPECT_EQ(compact().nextTitle(), c.next);
        EXPECT_EQ(label(&compact(), "compactNext")->toolTip(),
                  QStringLiteral("下一首：") + (c.next.isEmpty() ? QStringLiteral("无") : c.next));
        // The mode button mirrors the bar's.
        EXPECT_EQ(compact().modeButton()->icon().cacheKey(), window_->ui().controls.modeButton->icon().cacheKey());
        EXPECT_EQ(compact().modeButton()->toolTip(), window_->ui().controls.modeButton->toolTip());
    }
    // The compact mode button opens the bar's own menu.
    EXPECT_EQ(compact().modeButton()->menu(), window_->ui().controls.modeMenu);
}

TEST_F(CompactModeTest, SpaceOnTheCompactPlayerTogglesPlayOnce)
{
    enter();
    compact().activateWindow();
    compact().setFocus();
    QSignalSpy toggles(window_.get(), &MainWindow::playPauseRequested);
    QSignalSpy compactPlay(compact().playButton(), &QToolButton::clicked);
    qtt::ModalCanceller pickers; // nothing is queued, so play answers with a box
    QTest::keyClick(&compact(), Qt::Key_Space);
    // Space on the player goes to the window-wide rule: one playPauseRequested and no click of the
    // compact play button.
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_EQ(compactPlay.count(), 0); // taken by the window-wide rule, not pressed twice
    // Space on the play button itself also toggles just once more.
    QTest::keyClick(compact().playButton(), Qt::Key_Space);
    EXPECT_EQ(toggles.count(), 2);
    // With an empty queue each toggle opens a box; both are cancelled.
    EXPECT_TRUE(qtt::waitFor([&] { return pickers.cancelled() == 2; }));
}

// Mirrored look by look with nothing open, saved for people to look at.
TEST_F(CompactModeTest, MirrorsTheLookAndIsSavedInEveryLook)
{
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    enter();
    for (LookId look : kAllLooks) {
        SCOPED_TRACE(lookToId(look).toStdString());
        window_->looks()->applyTheme(look);
        // Lets the new look reach the player's widgets before they are checked.
        QCoreApplication::processEvents();
        const LookSwatch s = lookSwatch(look);
        EXPECT_TRUE(paintedIn(compact().restoreButton()->icon(), s.ink));
        EXPECT_TRUE(paintedIn(compact().playButton()->icon(), s.onAccent));
        EXPECT_TRUE(paintedIn(compact().nextButton()->icon(), s.ink));
        EXPECT_EQ(compact().playButton()->iconSize(), QSize(12, 12));
        // The look's chrome size is the main window's; the compact player's restore button is smaller.
        EXPECT_EQ(compact().restoreButton()->size(), QSize(28, 28));
        EXPECT_EQ(window_->ui().title.minButton->size(), QSize(36, 36));
        const QImage shot = compact().grab().toImage();
        // The window's own background is the look's bar colour.
        EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, 3)).rgb(), s.bar.rgb());
        const QString file = dir + QStringLiteral("/compact_nothing_open_%1.png").arg(lookToId(look));
        EXPECT_TRUE(shot.save(file)) << file.toStdString();
    }
}

// The desktop's raise (media keys, sound menu) in compact mode brings up the compact
// player; outside it, the main window.
TEST_F(CompactModeTest, TheDesktopsRaiseBringsUpTheWindowThatStandsForTheProgram)
{
    enter();
    compact().showMinimized();
    ASSERT_TRUE(qtt::waitFor([&] { return compact().isMinimized(); }));
    // Minimized in compact mode, the raise shows the player and leaves the main window hidden.
    window_->mpris()->raise();
    ASSERT_TRUE(qtt::waitFor([&] { return !compact().isMinimized() && compact().isVisible(); }));
    EXPECT_FALSE(window_->isVisible());
    restoreWithButton();
    window_->showMinimized();
    ASSERT_TRUE(qtt::waitFor([&] { return window_->isMinimized(); }));
    // Outside compact mode the same raise brings up the main window, and the player stays hidden.
    window_->mpris()->raise();
    ASSERT_TRUE(qtt::waitFor([&] { return !window_->isMinimized() && window_->isVisible(); }));
    EXPECT_FALSE(compact().isVisible());
}

// A second start while in compact mode: the compact player comes up, the main window stays hidden.
TEST_F(CompactModeTest, ASecondStartBringsUpTheCompactPlayer)
{
    // A private runtime folder holds the single-instance name, and the second process is given it
    // as XDG_RUNTIME_DIR, so it finds this test's instance.
    QTemporaryDir runtime;
    SingleInstance first(runtime.path() + QStringLiteral("/cn.sorvane.player.single"));
    ASSERT_TRUE(first.claim());
    QObject::connect(&first, &SingleInstance::activationRequested, window_.get(),
                     &MainWindow::activateFromOtherInstance);
    enter();
    compact().showMinimized();
    ASSERT_TRUE(qtt::waitFor([&] { return compact().isMinimized(); }));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(SORVANE_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted());
    // The second start hands its request over and exits with code 0 within 20 s.
    ASSERT_TRUE(qtt::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitCode(), 0);

    // The request reaches activateFromOtherInstance, which in compact mode shows the player again
    // and keeps compact mode.
    ASSERT_TRUE(qtt::waitFor([&] { return !compact().isMinimized() && compact().isVisible(); }));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(mode().isCompactMode());
}

} // namespace
