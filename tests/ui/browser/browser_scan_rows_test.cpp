/*
 * Checks that a rescan adding songs to the folder on screen inserts rows into the existing list
 * instead of rebuilding it. The fixture shows both group folders in a 900×500 window, small enough
 * that GroupB's rows need a scroll bar. addSongs copies one song under zero-padded numbered names,
 * and rowPaths and selectedPaths read the list's stored paths. The test adds even-numbered copies,
 * shows GroupB, selects two rows and scrolls halfway, then adds odd-numbered copies and rescans.
 */
#include "browser/browser_rig.h"
#include "ui/tracks/track_roles.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QScrollBar>

namespace {

class BrowserScanRows : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        QSettings().clear();
        QSettings().setValue("library/homePaths", QStringList{groupA_, groupB_});
        rig_ = std::make_unique<BrowserRig>(library_);
        rig_->window->resize(900, 500);
        rig_->start();
        rig_->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig_->window.get()));
    }

    // Copies of one short song into the group folder, named so that they sort between each other.
    void addSongs(int from, int step, int count)
    {
        const QString source = path("GroupB/echo.wav");
        for (int i = from; i < from + step * count; i += step) {
            // Padding to three digits keeps names sorting in number order, which holds up to 999.
            // The largest number used here is 139.
            const QString rel = QStringLiteral("GroupB/%1s%2.wav").arg(i % 3 == 0 ? "sub/" : "").arg(i, 3, 10, QChar(u'0'));
            ASSERT_TRUE(QFile::copy(source, root_.filePath(rel)));
        }
    }

    QStringList rowPaths() const
    {
        QStringList out;
        for (int i = 0; i < rig_->ui.songs.playlistView->topLevelItemCount(); ++i)
            out << rig_->ui.songs.playlistView->topLevelItem(i)->data(kColumnName, kTrackRolePath).toString();
        return out;
    }

    QStringList selectedPaths() const
    {
        QStringList out;
        for (QTreeWidgetItem* item : rig_->ui.songs.playlistView->selectedItems())
            out << item->data(kColumnName, kTrackRolePath).toString();
        // Sorted so the comparison ignores the order in which selectedItems returns the rows.
        out.sort();
        return out;
    }

    std::unique_ptr<BrowserRig> rig_;
};

// New songs of the folder shown go in at their sort position: the rows
// already there stay the same items, selected and scrolled as they were,
// and the queue is the folder's songs in the views' order.
TEST_F(BrowserScanRows, ABatchInsertsRowsKeepingSelectionAndScroll)
{
    // Numbers 0, 2, …, 118 give 60 copies. With echo and foxtrot already there, GroupB lists 62
    // songs, including those in its subfolder.
    addSongs(0, 2, 60);
    rig_->browser->scanHome();
    ASSERT_TRUE(rig_->waitForScan());
    rig_->browser->selectFolder(groupB_);
    rig_->browser->applyCurrentFilter(false);
    QTreeWidget* list = rig_->ui.songs.playlistView;
    ASSERT_EQ(list->topLevelItemCount(), 62);

    list->topLevelItem(20)->setSelected(true);
    list->topLevelItem(41)->setSelected(true);
    const QStringList selected = selectedPaths();
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 10) << "the rows must not fit the view";
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    // The item pointer is kept so the check at the end proves this same object survived the
    // rescan.
    QTreeWidgetItem* kept = list->topLevelItem(30);
    const QString keptPath = kept->data(kColumnName, kTrackRolePath).toString();
    rig_->ui.browser.searchEdit->setFocus(); // nothing may follow the keyboard focus meanwhile

    // Numbers 1, 3, …, 139 fall between the earlier names: 62 + 70 = 132 rows.
    addSongs(1, 2, 70);
    rig_->browser->scanHome();
    ASSERT_TRUE(rig_->waitForScan());

    EXPECT_EQ(list->topLevelItemCount(), 132);
    EXPECT_EQ(rig_->ui.songs.tileView->count(), 132);
    EXPECT_EQ(rig_->ui.songs.trackCaptionCount->text(), "132 首");
    EXPECT_EQ(rowPaths(), rig_->browser->visiblePaths()) << "each new song at its sort position";
    EXPECT_EQ(rig_->playlist.paths(), rowPaths());
    for (int i = 0; i < rig_->ui.songs.tileView->count(); ++i)
        ASSERT_EQ(rig_->ui.songs.tileView->item(i)->data(kTrackRolePath).toString(), rowPaths().at(i)) << i;
    const qsizetype keptRow = rowPaths().indexOf(keptPath);
    ASSERT_GE(keptRow, 0);
    EXPECT_EQ(list->topLevelItem(int(keptRow)), kept) << "rows were inserted, not rebuilt";
    EXPECT_EQ(selectedPaths(), selected);
    EXPECT_EQ(bar->value(), scrolled);
    // s003 sits in GroupB/sub, so its category comes from that subfolder's name.
    EXPECT_EQ(library_.trackByPath(root_.filePath("GroupB/sub/s003.wav"))->category, "sub");
}

} // namespace
