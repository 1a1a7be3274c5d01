/*
 * Drives the track list and tile views of a shown browser window. Header clicks sort the browsed
 * songs and move the queue only while the queue is that same list. Clicks open, play or only
 * select songs, and presses near a tile's played bar clear its mark. A screenshot test saves both
 * pages to disk. A second fixture wires file operations, so that deleting selected songs asks once
 * and then removes the files, the library entries and their rows.
 */
#include "browser/browser_rig.h"
#include "files/file_ops_rig.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"
#include "ui/looks/look.h"
#include "ui/tracks/track_tile_delegate.h"
#include "ui_test_support.h"

#include <QSignalSpy>
#include <QStackedWidget>

namespace {

class TrackViewsTest : public ShownBrowserFixture {
protected:
    // Clicks the centre of the row's visual rectangle, with optional modifiers for Ctrl or Shift
    // selection.
    void clickRow(int row, Qt::KeyboardModifiers mods = {})
    {
        QTreeWidgetItem* item = list()->topLevelItem(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, list()->visualItemRect(item).center());
    }

    void clickHeader(int section)
    {
        QHeaderView* h = list()->header();
        // Clicks 4 px into the section, so that it lands on this section rather than the border it
        // shares with the one before.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(section) + 4, 5));
    }
};

TEST_F(TrackViewsTest, HeaderClicksSortAndReverseAndMoveTheQueueOnlyWhenItShowsTheBrowsedSongs)
{
    library_.setDurationMs(path("乐库A/春天.mp3"), 600000);
    library_.setDurationMs(path("乐库A/Bravo.flac"), 9000);
    struct Step {
        int section;
        QStringList order;
    };
    // A first click on section 2 sorts ascending, a second click on it reverses, and a click on
    // section 0 sorts by name ascending. Each step expects the same order in the view and the
    // queue.
    const Step steps[] = {
        {2, {"delta", "alpha", "Bravo", "春天"}},
        {2, {"春天", "Bravo", "alpha", "delta"}},
        {0, {"alpha", "Bravo", "delta", "春天"}},
    };
    for (const Step& s : steps) {
        clickHeader(s.section);
        EXPECT_EQ(shown(), s.order);
        EXPECT_EQ(queue(), s.order);
    }
    // Browsing elsewhere, a header click leaves the queue's order alone.
    rig_->browser->selectFolder(groupB_);
    // Browsing groupB makes the shown list differ from the queue, so the next header click must
    // leave the queue alone.
    rig_->views->refreshTrackBrowser();
    clickHeader(0);
    EXPECT_EQ(shown(), QStringList({"foxtrot", "echo"}));
    EXPECT_EQ(queue(), QStringList({"alpha", "Bravo", "delta", "春天"}));
}

TEST_F(TrackViewsTest, ClicksLoadPlayOrOnlySelect)
{
    // Each emission carries a queue index and an autoplay flag. The cases check how many arrive
    // and what the flag says.
    QSignalSpy open(rig_->views, &TrackViews::openTrackRequested);
    struct Case {
        const char* why;
        bool playOnSelect;
        Qt::KeyboardModifiers mods;
        int opens;
        bool autoPlay;
    };
    const Case cases[] = {
        {"a click loads the song stopped", false, {}, 1, false},
        {"with the click-plays preference it plays", true, {}, 1, true},
        {"Ctrl only selects", true, Qt::ControlModifier, 0, false},
        {"Shift only selects", true, Qt::ShiftModifier, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        open.clear();
        rig_->views->setPlayOnSelect(c.playOnSelect);
        // Row 1 is Bravo in the browsed order, which is also the queue.
        clickRow(1, c.mods);
        ASSERT_EQ(open.size(), c.opens);
        if (c.opens) {
            // The signal's first argument is an index into the playlist, so it is mapped back to a
            // path before comparing.
            EXPECT_EQ(rig_->playlist.paths().value(open[0][0].toInt()), path("乐库A/Bravo.flac"));
            EXPECT_EQ(open[0][1].toBool(), c.autoPlay);
        }
    }
    // After the Ctrl and Shift clicks, at least one row remains selected.
    EXPECT_GE(list()->selectedItems().size(), 1);

    // A song outside the queue: a click does nothing, a double click takes the browsed list as the queue.
    rig_->browser->selectFolder(groupB_);
    // The groupB songs are not in the queue, so a single click must not open anything.
    rig_->views->refreshTrackBrowser();
    rig_->views->setPlayOnSelect(false);
    open.clear();
    clickRow(0);
    EXPECT_EQ(open.size(), 0);
    // The double click replaces the queue with the browsed list, in its shown order.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->topLevelItem(0)).center());
    ASSERT_GE(open.size(), 1);
    EXPECT_EQ(queue(), QStringList({"echo", "foxtrot"}));
    // A double click plays the song even though click-plays is off.
    EXPECT_TRUE(open.last()[1].toBool());
}

TEST_F(TrackViewsTest, ThePlayedBarTakesPressesFromThreeAboveToTwoBelowWithoutSelecting)
{
    library_.setPlayed(path("乐库A/Bravo.flac"), true);
    rig_->views->refreshTrackBrowser();
    rig_->views->applyTrackViewMode(true);
    QListWidget* tiles = rig_->ui.songs.tileView;
    ASSERT_TRUE(waitUntil([&] { return tiles->visualItemRect(tiles->item(1)).isValid(); }));
    const QRectF bar = trackTilePlayedBarRect(trackTileFaceRect(QRectF(tiles->visualItemRect(tiles->item(1)))));
    struct Case {
        double dy; // from the bar's top edge
        bool clears;
    };
    // Offsets are measured from the bar's top edge: 2.5 px above and 1.5 px past its bottom are
    // taken, while 4.5 above and 3.5 past are not.
    const Case cases[] = {{-4.5, false}, {-2.5, true}, {3.0, true}, {bar.height() + 1.5, true}, {bar.height() + 3.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        // Each case starts from a played song and an empty selection, so that one case's clear
        // does not leak into the next.
        library_.setPlayed(path("乐库A/Bravo.flac"), true);
        rig_->views->updateTilePlayedMark(path("乐库A/Bravo.flac"), true);
        tiles->clearSelection();
        const QPoint at(int(bar.center().x()), int(std::floor(bar.top() + c.dy)));
        QMouseEvent press(QEvent::MouseButtonPress, at, tiles->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // True means the press went to the bar. The song's played flag and the tile's role must
        // both change exactly then.
        const bool used = rig_->views->handleTileViewportPress(&press);
        EXPECT_EQ(used, c.clears);
        EXPECT_EQ(!library_.trackByPath(path("乐库A/Bravo.flac"))->played, c.clears);
        EXPECT_EQ(tiles->item(1)->data(kTrackRolePlayed).toBool(), !c.clears);
    }
}

// The list and tile pages with the generated library, saved for people to look at;
// the tile of a played song shows its bar in the accent colour.
TEST_F(TrackViewsTest, ScreenshotsOfTheListAndTilePages)
{
    // The directory comes from a compile-time definition; it is created if it does not exist yet.
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    library_.setPlayed(path("乐库A/春天.mp3"), true);
    library_.setFavorite(path("乐库A/Bravo.flac"), true);
    rig_->views->refreshTrackBrowser();
    ASSERT_TRUE(rig_->window->grab().save(dir + "/browser_list.png"));
    rig_->views->applyTrackViewMode(true);
    QListWidget* tiles = rig_->ui.songs.tileView;
    ASSERT_TRUE(waitUntil([&] { return tiles->visualItemRect(tiles->item(3)).isValid(); }));
    const QImage shot = rig_->window->grab().toImage();
    ASSERT_TRUE(shot.save(dir + "/browser_tiles.png"));
    const QRectF bar = trackTilePlayedBarRect(trackTileFaceRect(QRectF(tiles->visualItemRect(tiles->item(3)))));
    // The grab covers the whole window, so the bar's centre is mapped from viewport coordinates to
    // window coordinates.
    const QPoint at = tiles->viewport()->mapTo(rig_->window.get(), bar.center().toPoint());
    // The played bar must show the current look's accent exactly, with no tolerance.
    EXPECT_EQ(shot.pixelColor(at), lookSwatch(currentLook()).accent);
}

// The Delete key's songs go to the file operations, wired as in the window.
class TrackViewsDeleteTest : public FileOpsFixture {
protected:
    // Clicks the row's centre, with optional modifiers to extend the selection.
    void clickRow(int row, Qt::KeyboardModifiers mods = {})
    {
        QTreeWidgetItem* item = list()->topLevelItem(row);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, list()->visualItemRect(item).center());
    }
};

TEST_F(TrackViewsDeleteTest, DeletingThreeSelectedSongsAsksOnceWithCancelAsTheDefault)
{
    clickRow(0);
    clickRow(1, Qt::ControlModifier);
    clickRow(2, Qt::ControlModifier);
    ASSERT_EQ(rig_->views->selectedTrackPaths().size(), 3);
    // The paths are copied before any delete, so they can be checked after the rows are gone.
    const QStringList doomed = rig_->views->selectedTrackPaths();

    int asked = 0;
    // Handles the next message box. It checks the count in the text and that Cancel is the
    // default, saves a picture, then cancels, so no file may go.
    answerNextBox([&](QMessageBox* box) {
        ++asked;
        EXPECT_TRUE(box->text().contains("删除选中的 3 首曲目"));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
        box->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/delete_selected_box.png"));
        box->button(QMessageBox::Cancel)->click();
    });
    // With Cancel answered, every selected file must still exist.
    rig_->views->onRemoveSelected();
    EXPECT_EQ(asked, 1);
    for (const QString& p : doomed)
        EXPECT_TRUE(QFileInfo::exists(p));

    // Answering Yes removes the files and drops their library entries.
    answerNextBox([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    rig_->views->onRemoveSelected();
    for (const QString& p : doomed) {
        EXPECT_FALSE(QFileInfo::exists(p));
        EXPECT_EQ(library_.trackByPath(p), nullptr);
    }
    // Only 春天 is left, both in the view and in the queue.
    EXPECT_EQ(shown(), QStringList({"春天"}));
    EXPECT_EQ(queue(), QStringList({"春天"}));
}

} // namespace
