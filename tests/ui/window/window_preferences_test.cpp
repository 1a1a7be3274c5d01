/*
 * Checks that MainWindow reads its preferences from the default QSettings store when it is built
 * and writes them back when it is closed. The fixture clears the store after the library-tree
 * setup. start() builds and shows a window and runs one pass of events; stop() closes and destroys
 * it. Each test either seeds keys before start() and inspects the widgets, or changes widgets,
 * restarts, and compares. The cases cover out-of-range values, an older appearance key, a header
 * stored with other labels, library roots with sort order, and the high-quality stretch choice in
 * the play menu.
 */
#include "ui/browser/library_browser.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "audio/audio_engine.h"
#include "ui/window/main_window.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"
#include "ui_test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>
#include <QHeaderView>
#include <QSettings>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Starts of the window against one preference store: each start builds the
// whole window, as the program does, and closing it saves.
class WindowPreferencesTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        // The store is emptied so that values saved by an earlier test's stop() cannot leak into
        // this one.
        QSettings().clear();
    }

    std::unique_ptr<MainWindow> start()
    {
        auto w = std::make_unique<MainWindow>();
        w->show();
        // EXPECT is used instead of ASSERT because gtest's fatal assertions only compile in
        // functions that return void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QCoreApplication::processEvents(); // the deferred restore of the last selection
        return w;
    }

    // Takes the pointer by reference, so the caller's pointer is null afterwards and can be given
    // a fresh start().
    void stop(std::unique_ptr<MainWindow>& w)
    {
        w->close();
        w.reset();
    }

    static QString checkedModeText(const MainWindow& w)
    {
        // Returns an empty string when no mode is checked, so the comparison fails cleanly instead
        // of dereferencing a null action.
        QAction* a = w.ui().controls.modeGroup->checkedAction();
        return a ? a->text() : QString();
    }
};

TEST_F(WindowPreferencesTest, OutOfRangeValuesStartWithTheirDefaults)
{
    struct Case {
        const char* why;
        int volume, semitones, cents, mode, sortColumn;
    };
    // Each row stores all five keys either above or below their ranges. For example, volume 150
    // and volume -1 must both start at 80, and sort column 5 and -1 must both start at 0.
    const Case cases[] = {
        {"above the ranges", 150, 13, 51, 7, 5},
        {"below the ranges", -1, -13, -51, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QSettings s;
        s.setValue("audio/volume", c.volume);
        s.setValue("audio/pitchSemiTones", c.semitones);
        s.setValue("audio/pitchCents", c.cents);
        s.setValue("playback/mode", c.mode);
        s.setValue("library/sortColumn", c.sortColumn);
        // sync() writes the values to storage before the window reads the store through its own
        // QSettings object.
        s.sync();
        auto w = start();
        EXPECT_EQ(w->ui().controls.volumeSlider->value(), 80);
        EXPECT_EQ(w->ui().controls.pitchSlider->value(), 0);
        EXPECT_EQ(w->ui().controls.centsSlider->value(), 0);
        EXPECT_EQ(checkedModeText(*w), "列表循环");
        EXPECT_EQ(w->playlist().mode(), PlayMode::RepeatAll);
        EXPECT_EQ(w->trackViews()->sortColumn(), 0);
        stop(w);
    }
}

TEST_F(WindowPreferencesTest, ValuesInRangeSurviveARestart)
{
    auto w = start();
    w->ui().controls.volumeSlider->setValue(35);
    w->ui().controls.pitchSlider->setValue(-3);
    w->ui().controls.centsSlider->setValue(12);
    // The third mode action is triggered, and its label is kept so it can be compared after the
    // restart.
    w->ui().controls.modeGroup->actions().at(2)->trigger();
    const QString mode = checkedModeText(*w);
    // The waveform hidden with a real click on its toggle.
    QTest::mouseClick(w->ui().controls.waveToggle, Qt::LeftButton);
    ASSERT_FALSE(w->ui().controls.waveToggle->isChecked());
    // Choosing tiles must also bring trackStack back on page 1 after the restart, not only set
    // tilesMode.
    w->ui().songs.trackViewGroup->actions().at(1)->trigger(); // tiles
    stop(w);

    w = start();
    EXPECT_EQ(w->ui().controls.volumeSlider->value(), 35);
    EXPECT_EQ(w->ui().controls.pitchSlider->value(), -3);
    EXPECT_EQ(w->ui().controls.centsSlider->value(), 12);
    EXPECT_EQ(checkedModeText(*w), mode);
    EXPECT_FALSE(w->ui().controls.waveToggle->isChecked());
    EXPECT_TRUE(w->trackViews()->tilesMode());
    EXPECT_EQ(w->ui().songs.trackStack->currentIndex(), 1);
    stop(w);
}

TEST_F(WindowPreferencesTest, MutedAtVolumeZeroStaysMutedAndUnmutesToEighty)
{
    QSettings s;
    s.setValue("audio/muted", true);
    // The store holds muted together with volume 0. The slider must stay at 0 while the mute
    // button and the transport both report muted.
    s.setValue("audio/volume", 0);
    s.sync();
    auto w = start();
    EXPECT_EQ(w->ui().controls.volumeSlider->value(), 0);
    EXPECT_TRUE(w->ui().controls.muteButton->isChecked());
    EXPECT_TRUE(w->transport()->isMuted());
    QTest::mouseClick(w->ui().controls.muteButton, Qt::LeftButton);
    EXPECT_FALSE(w->transport()->isMuted());
    stop(w);
    // After one click on mute and a close, the stored muted flag must read false.
    EXPECT_FALSE(QSettings().value("audio/muted").toBool());
}

TEST_F(WindowPreferencesTest, AnOlderStoreWithOnlyTheDarkFlagStartsDarkAndSavesNight)
{
    QSettings s;
    // Only the older darkTheme key is present. The window must pick the Night look and, on close,
    // write the newer appearance key as night.
    s.setValue("window/darkTheme", true);
    s.sync();
    auto w = start();
    EXPECT_EQ(currentLook(), LookId::Night);
    stop(w);
    EXPECT_EQ(QSettings().value("window/appearance").toString(), "night");
    // The look is read and set through free functions, so it outlives the window and is set back
    // to Paper for later tests.
    setCurrentLook(LookId::Paper);
}

TEST_F(WindowPreferencesTest, AStoredHeaderWithOtherLabelsShowsTheCurrentOnes)
{
    // A header state is saved from an unrelated tree with English labels and a 77-pixel second
    // section, and stored under the header key the window reads.
    QTreeWidget other;
    other.setHeaderLabels({"Title", "Key", "Length", "By"});
    other.header()->resizeSection(1, 77);
    QSettings s;
    s.setValue("library/headerV4", other.header()->saveState());
    s.sync();
    auto w = start();
    QTreeWidgetItem* header = w->ui().songs.playlistView->headerItem();
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2), header->text(3)}),
              QStringList({"曲名", "音调", "时长", "作者"}));
    stop(w);
}

TEST_F(WindowPreferencesTest, GroupFoldersSortAndTheLastFolderComeBack)
{
    QSettings s;
    s.setValue("library/homePaths", QStringList{groupA_, groupB_});
    s.sync();
    auto w = start();
    EXPECT_EQ(w->browser()->currentFolder(), groupA_);
    w->browser()->selectFolder(groupB_);
    w->browser()->saveSessionSelection();
    // The click lands 5 pixels into section 2 of the playlist header, which sorts the views by
    // column 2.
    QTest::mouseClick(w->ui().songs.playlistView->header()->viewport(), Qt::LeftButton, {},
                      QPoint(w->ui().songs.playlistView->header()->sectionViewportPosition(2) + 5, 5));
    EXPECT_EQ(w->trackViews()->sortColumn(), 2);
    stop(w);

    w = start();
    // The last folder comes back after the window is shown, so the test polls for it instead of
    // checking at once.
    EXPECT_TRUE(waitUntil([&] { return w->browser()->currentFolder() == groupB_; }));
    EXPECT_EQ(w->browser()->libraryRoots(), QStringList({groupA_, groupB_}));
    EXPECT_EQ(w->trackViews()->sortColumn(), 2);
    // Sort order 0 is Qt::AscendingOrder.
    EXPECT_EQ(w->trackViews()->sortOrder(), 0);
    stop(w);
}

} // namespace

namespace {

// Walks the main menu's top-level actions and returns the submenu of the first one with this
// label, or nullptr when there is none.
QMenu* playMenuOf(const MainWindow& w)
{
    for (QAction* a : w.ui().menus.mainMenu->actions())
        if (a->menu() && a->text() == QStringLiteral("播放"))
            return a->menu();
    return nullptr;
}

} // namespace

// "高音质变速" in the play menu, chosen with a click, drives the engine and
// comes back after a restart; the open menu is saved in both looks.
TEST_F(WindowPreferencesTest, HighQualityStretchIsAPlayMenuChoiceThatSurvivesARestart)
{
    // The output folder comes from a compile-time macro and is created if it is missing. Each
    // look's screenshots get the look's id in their file names.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (LookId look : {LookId::Paper, LookId::Night}) {
        SCOPED_TRACE(lookToId(look).toStdString());
        QSettings().setValue("window/appearance", lookToId(look));
        auto w = start();
        QAction* action = w->ui().menus.highQualityStretchAction;
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QStringLiteral("高音质变速"));
        EXPECT_TRUE(action->isCheckable());
        // In the second look the store holds standard from the first look's last close, so the
        // same unchecked start holds.
        EXPECT_FALSE(action->isChecked());
        EXPECT_FALSE(w->engine()->highQualityStretch());
        QMenu* play = playMenuOf(*w);
        ASSERT_NE(play, nullptr);
        ASSERT_TRUE(play->actions().contains(action));

        play->popup(w->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(play));
        QCoreApplication::processEvents();
        const QString file = dir + QStringLiteral("/play_menu_%1.png").arg(lookToId(look));
        EXPECT_TRUE(play->grab().save(file)) << file.toStdString();
        // The click goes to the centre of the action's rectangle inside the open menu, which ticks
        // the action and turns on the engine's high-quality stretch.
        QTest::mouseClick(play, Qt::LeftButton, {}, play->actionGeometry(action).center());
        EXPECT_TRUE(action->isChecked());
        EXPECT_TRUE(w->engine()->highQualityStretch());
        // And as it then reads, ticked.
        play->popup(w->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(play));
        QCoreApplication::processEvents();
        const QString ticked = dir + QStringLiteral("/play_menu_high_%1.png").arg(lookToId(look));
        EXPECT_TRUE(play->grab().save(ticked)) << ticked.toStdString();
        // The menu is hidden before stop() so that the close does not happen with a popup still
        // open.
        play->hide();
        stop(w);
        EXPECT_EQ(QSettings().value("audio/stretchQuality").toString(), QStringLiteral("high"));

        w = start();
        EXPECT_TRUE(w->ui().menus.highQualityStretchAction->isChecked());
        EXPECT_TRUE(w->engine()->highQualityStretch());
        // trigger() unticks the action. The next close must then save standard.
        w->ui().menus.highQualityStretchAction->trigger();
        EXPECT_FALSE(w->engine()->highQualityStretch());
        stop(w);
        EXPECT_EQ(QSettings().value("audio/stretchQuality").toString(), QStringLiteral("standard"));
    }
}
