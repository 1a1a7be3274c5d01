// Group folders changed from outside the player while it runs: songs copied
// in, folders made, F5 and the folder menu's 刷新, and a group folder that goes
// away (renamed, a drive unplugged) and comes back or is pointed elsewhere.
#include "files/file_ops_rig.h"
#include "ui/browser/folder_keys.h"
#include "ui/tracks/track_roles.h"

#include <QSignalSpy>

namespace {

class FolderChangesTest : public FileOpsFixture {
protected:
    // A song copied in by another program (a file manager, a download).
    QString copyIn(const char* rel, double seconds = 0.4)
    {
        fx::Tone t;
        t.seconds = seconds;
        const QString src = QString::fromStdString(fx::tone("watch_" + std::to_string(int(seconds * 1000)) + ".wav", t));
        const QString dst = path(rel);
        QDir().mkpath(QFileInfo(dst).path());
        EXPECT_TRUE(QFile::copy(src, dst)) << rel;
        return dst;
    }
    bool listed(const QString& name, int ms = 15000)
    {
        return waitUntil([&] { return shown().contains(name); }, ms);
    }
    QStringList topEntries() const
    {
        QStringList out;
        QTreeWidget* tree = rig_->ui.browser.folderView;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
        return out;
    }
};

TEST_F(FolderChangesTest, SongsAndFoldersMadeOutsideAppearWithoutAsking)
{
    selectFolder(groupB_);
    ASSERT_EQ(shown(), QStringList({"echo", "foxtrot"}));
    copyIn("GroupB/新歌.wav");
    EXPECT_TRUE(listed(QStringLiteral("新歌"))) << "a song copied into the folder shown never appeared";
    EXPECT_TRUE(rig_->playlist.paths().contains(path("GroupB/新歌.wav")));

    // A new folder with a song in it: the tree gains the entry, the drawer shows the song.
    copyIn("GroupB/新专辑/第一首.wav");
    ASSERT_TRUE(waitUntil([&] { return rig_->browser->findFolderItem(path("GroupB/新专辑")) != nullptr; }, 15000));
    EXPECT_TRUE(listed(QStringLiteral("第一首")));
    EXPECT_EQ(rig_->browser->currentFolder(), groupB_);

    // Gone again: the row goes with it.
    ASSERT_TRUE(QFile::remove(path("GroupB/新歌.wav")));
    EXPECT_TRUE(waitUntil([&] { return !shown().contains(QStringLiteral("新歌")); }, 15000));
}

TEST_F(FolderChangesTest, F5AndTheFolderMenuLookAgainAtOnce)
{
    selectFolder(groupB_);
    ASSERT_TRUE(rig_->waitForScan());
    QApplication::setActiveWindow(rig_->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig_->window.get()));
    QWidget* focus = rig_->ui.songs.playlistView;
    focus->setFocus();
    // A look at the folders starts with the key press, not after the watcher settles.
    // A scan is running, or ran and ended while the action's events were handled.
    QSignalSpy scans(rig_->browser, &LibraryBrowser::scanProgress);
    const auto looked = [&] { return rig_->browser->isScanning() || scans.contains(QList<QVariant>{0, 0}); };
    copyIn("GroupB/按键.wav");
    QTest::keyClick(focus, Qt::Key_F5);
    EXPECT_TRUE(looked());
    EXPECT_TRUE(listed(QStringLiteral("按键")));
    ASSERT_TRUE(rig_->waitForScan());

    scans.clear();
    const MenuSeen seen = rightClickFolder(groupB_, QStringLiteral("刷新"));
    EXPECT_TRUE(seen.entries.contains(QStringLiteral("刷新")));
    EXPECT_TRUE(looked());
    ASSERT_TRUE(rig_->waitForScan());
}

TEST_F(FolderChangesTest, AGroupFolderThatGoesAwayStaysMarkedAndComesBackByItself)
{
    selectFolder(groupB_);
    const QString moved = root_.filePath(QStringLiteral("改名后"));
    ASSERT_TRUE(QDir().rename(groupB_, moved));
    // Still in the sidebar, said to be missing, its songs kept.
    ASSERT_TRUE(waitUntil([&] { return topEntries().contains(QStringLiteral("GroupB（文件夹不存在）")); }, 15000))
        << topEntries().join(u'|').toStdString();
    QTreeWidgetItem* gone = folderItem(groupB_);
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->toolTip(0).startsWith(QStringLiteral("文件夹不存在")));
    EXPECT_EQ(gone->foreground(0).color(), kMissingTrackGrey);
    EXPECT_EQ(gone->childCount(), 0);
    EXPECT_NE(library_.trackByPath(path("GroupB/echo.wav")), nullptr);

    // Also after a restart of the browser.
    rig_.reset();
    rig_ = std::make_unique<BrowserRig>(library_);
    rig_->ui.browser.folderView->setAnimated(false);
    rig_->start();
    rig_->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig_->window.get()));
    EXPECT_TRUE(topEntries().contains(QStringLiteral("GroupB（文件夹不存在）"))) << topEntries().join(u'|').toStdString();
    EXPECT_EQ(rig_->browser->currentFolder(), groupA_) << "a missing folder is not picked for the start";
    QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(rig_->window->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/browser_missing_group_folder.png")));

    // The name comes back: so does the folder, with its songs and subfolder.
    ASSERT_TRUE(QDir().rename(moved, groupB_));
    ASSERT_TRUE(waitUntil([&] { return topEntries().contains(QStringLiteral("GroupB")); }, 15000))
        << topEntries().join(u'|').toStdString();
    EXPECT_NE(rig_->browser->findFolderItem(path("GroupB/sub")), nullptr);
}

TEST_F(FolderChangesTest, RelocatingAMissingGroupFolderKeepsItsSongsRecords)
{
    library_.setFavorite(path("GroupB/echo.wav"), true);
    TrackPlayback pb;
    pb.tempoPercent = 80;
    library_.setTrackPlayback(path("GroupB/echo.wav"), pb);
    const QString moved = root_.filePath(QStringLiteral("新硬盘/GroupB"));
    QDir().mkpath(root_.filePath(QStringLiteral("新硬盘")));
    ASSERT_TRUE(QDir().rename(groupB_, moved));
    ASSERT_TRUE(waitUntil([&] { return topEntries().contains(QStringLiteral("GroupB（文件夹不存在）")); }, 15000));

    QTreeWidget* tree = rig_->ui.browser.folderView;
    const MenuSeen seen = runMenu(
        [&] { rightClick(tree->viewport(), tree->visualItemRect(folderItem(groupB_)).center()); }, QString());
    EXPECT_EQ(seen.entries, QStringList({"重新定位…", "移除"}));

    answerNext<QFileDialog>([](QFileDialog*) { return true; }, [moved](QFileDialog* d) {
        d->setDirectory(moved);
        static_cast<QDialog*>(d)->accept(); // as the 选择 button does
    });
    runMenu([&] { rightClick(tree->viewport(), tree->visualItemRect(folderItem(groupB_)).center()); },
            QStringLiteral("重新定位…"));
    ASSERT_TRUE(waitUntil([&] { return rig_->browser->libraryRoots().contains(moved); }, 15000));
    EXPECT_FALSE(rig_->browser->libraryRoots().contains(groupB_));
    EXPECT_EQ(rig_->browser->libraryRoots().indexOf(moved), 1) << "keeps its place in the list";
    EXPECT_EQ(QSettings().value("library/homePaths").toStringList(), rig_->browser->libraryRoots());
    ASSERT_TRUE(rig_->waitForScan());
    const LibraryTrack* echo = library_.trackByPath(moved + QStringLiteral("/echo.wav"));
    ASSERT_NE(echo, nullptr);
    EXPECT_TRUE(echo->favorite);
    EXPECT_EQ(echo->tempoPercent, 80);
    EXPECT_EQ(library_.trackByPath(path("GroupB/echo.wav")), nullptr);
    EXPECT_EQ(rig_->browser->currentFolder(), moved);
    EXPECT_EQ(shown(), QStringList({"echo", "foxtrot"}));
}

TEST_F(FolderChangesTest, RemovingAMissingGroupFolderAsksAndTouchesNothingElse)
{
    ASSERT_TRUE(QDir(groupB_).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return topEntries().contains(QStringLiteral("GroupB（文件夹不存在）")); }, 15000));
    QTreeWidget* tree = rig_->ui.browser.folderView;
    answerNextBox([](QMessageBox* box) { clickBoxButton(box, QStringLiteral("移除")); });
    runMenu([&] { rightClick(tree->viewport(), tree->visualItemRect(folderItem(groupB_)).center()); },
            QStringLiteral("移除"));
    ASSERT_TRUE(waitUntil([&] { return !rig_->browser->libraryRoots().contains(groupB_); }, 10000));
    EXPECT_EQ(rig_->browser->libraryRoots(), QStringList{groupA_});
    EXPECT_FALSE(topEntries().join(u'|').contains(QStringLiteral("GroupB")));
}

} // namespace
