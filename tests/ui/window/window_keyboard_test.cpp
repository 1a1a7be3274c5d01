/*
 * Checks how the main window routes the space bar, Ctrl+F, Ctrl+O and Delete depending on which
 * widget holds keyboard focus. The fixture builds, shows and activates a MainWindow, then spies on
 * playPauseRequested so that each test can count play/pause toggles through spaces_. Tests move
 * focus with focus(), send keys or clicks, and then check the spy count, the focus widget or
 * another spy. A parameterized suite runs one test body over a table of SpaceCase rows that differ
 * in modifiers and auto-repeat.
 */
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WindowKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        window_ = std::make_unique<MainWindow>();
        window_->show();
        // The window is made active and the test waits for it, so that key events reach its
        // widgets. A failure here stops the test before any key is sent.
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        // The spy is created only after the window is shown, so a signal sent while the window is
        // built or shown is not counted.
        spaces_ = std::make_unique<QSignalSpy>(window_.get(), &MainWindow::playPauseRequested);
    }
    // Focus is set and then polled until QApplication reports w, so the keys sent next go to the
    // intended widget.
    void focus(QWidget* w)
    {
        // A box that answered an earlier press may have taken the activation with it.
        QApplication::setActiveWindow(window_.get());
        w->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(qtt::waitFor([&] { return QApplication::focusWidget() == w; }));
    }
    const MainWindowUi& ui() const { return window_->ui(); }

    // The queue is empty here, so a press of play answers with a box or the picker: closed.
    qtt::ModalCanceller pickers_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QSignalSpy> spaces_;
};

TEST_F(WindowKeyboardTest, StartsWithTheSongViewFocusedSoTheFirstSpacePlays)
{
    // The first focus is whichever view trackStack shows now, so one plain space press must give
    // exactly one toggle.
    ASSERT_TRUE(qtt::waitFor([&] { return QApplication::focusWidget() == ui().songs.trackStack->currentWidget(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(spaces_->count(), 1);
}

// One press variant. name becomes the test-name suffix, and toggles is how many playPauseRequested
// signals the press must cause.
struct SpaceCase {
    const char* name;
    Qt::KeyboardModifiers modifiers;
    bool autoRepeat;
    int toggles;
};

class SpaceKeyTest : public WindowKeyboardTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(SpaceKeyTest, TogglesOncePerPlainPressFromTheViewsAndTheWaveform)
{
    const SpaceCase& c = GetParam();
    // The same press is tried on both the playlist view and the waveform view. The spy is cleared
    // for each target, so each count covers that target alone.
    for (QWidget* target : {static_cast<QWidget*>(ui().songs.playlistView), ui().wave.waveformView}) {
        focus(target);
        spaces_->clear();
        // The events are built by hand so that the autoRepeat flag can be set, and both press and
        // release are delivered.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, c.modifiers, QStringLiteral(" "), c.autoRepeat);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, c.modifiers, QStringLiteral(" "), c.autoRepeat);
        QApplication::sendEvent(target, &release);
        // The class name is streamed into the message so that a failure shows which of the two
        // targets was wrong.
        EXPECT_EQ(spaces_->count(), c.toggles) << target->metaObject()->className();
    }
}

// Only the plain, non-repeated row expects one toggle. A held key (auto-repeat), Shift+Space and
// Ctrl+Space expect none. The lambda turns each row's name into the test suffix, for example
// Presses/SpaceKeyTest.TogglesOncePerPlainPressFromTheViewsAndTheWaveform/held.
INSTANTIATE_TEST_SUITE_P(Presses, SpaceKeyTest,
                         ::testing::Values(SpaceCase{"plain", Qt::NoModifier, false, 1},
                                           SpaceCase{"held", Qt::NoModifier, true, 0},
                                           SpaceCase{"shift", Qt::ShiftModifier, false, 0},
                                           SpaceCase{"ctrl", Qt::ControlModifier, false, 0}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

TEST_F(WindowKeyboardTest, SpaceTypesInTheSearchFieldUntilTheWaveCardIsClicked)
{
    focus(ui().browser.searchEdit);
    // The space inside "a b" must stay in the text and must not reach the play toggle.
    QTest::keyClicks(ui().browser.searchEdit, QStringLiteral("a b"));
    EXPECT_EQ(ui().browser.searchEdit->text(), QStringLiteral("a b"));
    EXPECT_EQ(spaces_->count(), 0);

    QTest::mouseClick(ui().wave.titleLabel, Qt::LeftButton);
    EXPECT_NE(QApplication::focusWidget(), ui().browser.searchEdit);
    // The space goes to whatever has focus after the click; the window itself is the fallback when
    // no widget has focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(), Qt::Key_Space);
    EXPECT_EQ(spaces_->count(), 1);
}

TEST_F(WindowKeyboardTest, SpaceDoesNothingWhileAMenuOrADialogIsOpen)
{
    focus(ui().songs.playlistView);
    // The menu pops up over the window and the test waits until it is the active popup, so the
    // space goes to the menu and not to the view underneath.
    ui().menus.mainMenu->popup(window_->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(qtt::waitFor([&] { return QApplication::activePopupWidget() == ui().menus.mainMenu; }));
    QTest::keyClick(ui().menus.mainMenu, Qt::Key_Space);
    ui().menus.mainMenu->close();
    EXPECT_EQ(spaces_->count(), 0);

    QDialog dialog(window_.get());
    // open() shows the dialog modally without blocking, so the test can go on to send keys while
    // the dialog is up.
    dialog.open();
    ASSERT_TRUE(qtt::waitFor([&] { return QApplication::activeModalWidget() == &dialog; }));
    QTest::keyClick(&dialog, Qt::Key_Space);
    // This key is sent straight to the playlist view while the dialog is modal, and it must still
    // not toggle.
    QTest::keyClick(ui().songs.playlistView, Qt::Key_Space);
    EXPECT_EQ(spaces_->count(), 0);
    dialog.reject();
}

TEST_F(WindowKeyboardTest, ClickingAToolButtonLeavesFocusWhereItWas)
{
    focus(ui().songs.playlistView);
    // Each of the three tool buttons is clicked. Focus must stay on the playlist view, so that a
    // later space still reaches it.
    for (QToolButton* b : {ui().controls.waveToggle, ui().controls.setAButton, ui().controls.muteButton})
        QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), ui().songs.playlistView);
    QTest::keyClick(ui().songs.playlistView, Qt::Key_Space);
    EXPECT_EQ(spaces_->count(), 1);
}

TEST_F(WindowKeyboardTest, CtrlFFocusesTheSearchAndCtrlOAsksForFiles)
{
    focus(ui().songs.playlistView);
    QTest::keyClick(ui().songs.playlistView, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), ui().browser.searchEdit);

    QSignalSpy addFiles(ui().menus.addFilesAction, &QAction::triggered);
    // Ctrl+O is pressed while focus is in the search text field. addFilesAction must still fire
    // exactly once.
    QTest::keyClick(ui().browser.searchEdit, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(addFiles.count(), 1);
}

TEST_F(WindowKeyboardTest, DeleteActsOnlyInTheSongViews)
{
    QShortcut* del = nullptr;
    // The Delete shortcut is looked for among the direct children of trackStack only. If several
    // match, the last one found is used.
    for (QShortcut* s : ui().songs.trackStack->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (s->key() == QKeySequence(QKeySequence::Delete))
            del = s;
    ASSERT_NE(del, nullptr);
    QSignalSpy removed(del, &QShortcut::activated);

    // Delete is tried in the search field and the folder view, where it must not activate, and
    // then in the playlist view, where it activates once.
    focus(ui().browser.searchEdit);
    QTest::keyClick(ui().browser.searchEdit, Qt::Key_Delete);
    EXPECT_EQ(removed.count(), 0);
    focus(ui().browser.folderView);
    QTest::keyClick(ui().browser.folderView, Qt::Key_Delete);
    EXPECT_EQ(removed.count(), 0);
    focus(ui().songs.playlistView);
    QTest::keyClick(ui().songs.playlistView, Qt::Key_Delete);
    EXPECT_EQ(removed.count(), 1);
}

} // namespace
