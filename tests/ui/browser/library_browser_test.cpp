#include "browser/browser_rig.h"
#include "ui/browser/folder_keys.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

class LibraryBrowserTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        QSettings().clear();
        QSettings().setValue("library/homePaths", QStringList{groupA_, groupB_});
        rig_ = std::make_unique<BrowserRig>(library_);
        rig_->window->resize(1100, 720);
        // A click while a drawer still animates lands on moving rows; a user waits, the test does not.
        rig_->ui.browser.folderView->setAnimated(false);
        rig_->start();
        rig_->window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig_->window.get()));
    }

    QTreeWidget* tree() const { return rig_->ui.browser.folderView; }

    // Entry texts, indented by depth, "+" for an expanded entry.
    QStringList treeShape() const
    {
        QStringList out;
        std::function<void(QTreeWidgetItem*, int)> visit = [&](QTreeWidgetItem* it, int depth) {
            out << QString(depth * 2, u' ') + it->text(0) + (it->isExpanded() ? "+" : "");
            for (int i = 0; i < it->childCount(); ++i)
                visit(it->child(i), depth + 1);
        };
        for (int i = 0; i < tree()->topLevelItemCount(); ++i)
            visit(tree()->topLevelItem(i), 0);
        return out;
    }

    // A real click on the entry (its ancestors are opened first, as a user would).
    void clickEntry(const QString& key)
    {
        QTreeWidgetItem* item = rig_->browser->findFolderItem(key);
        ASSERT_NE(item, nullptr) << key.toStdString();
        for (QTreeWidgetItem* a = item->parent(); a; a = a->parent())
            a->setExpanded(true);
        tree()->scrollToItem(item);
        ASSERT_TRUE(waitUntil([&] { return tree()->visualItemRect(item).isValid(); }));
        const QRect r = tree()->visualItemRect(item);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(rig_->browser->currentFolder(), key);
    }

    QStringList shownNames() const
    {
        QStringList out;
        for (int i = 0; i < rig_->ui.songs.playlistView->topLevelItemCount(); ++i)
            out << rig_->ui.songs.playlistView->topLevelItem(i)->text(0);
        return out;
    }

    QStringList queueNames() const
    {
        QStringList out;
        for (const QString& p : rig_->playlist.paths())
            out << trackDisplayName(p);
        return out;
    }

    void typeSearch(const QString& text)
    {
        rig_->ui.browser.searchEdit->setFocus();
        // Key events carrying the text, as an input method delivers Chinese.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, rig_->ui.browser.searchEdit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }

    std::unique_ptr<BrowserRig> rig_;
};

TEST_F(LibraryBrowserTest, TreeHasFavouritesAndOneDrawerPerGroupFolderAndOneOpensAtATime)
{
    // The link back to the group folder and the hidden folder add nothing.
    EXPECT_EQ(treeShape(), QStringList({"收藏", "乐库A+", "  练习", "    深处", "GroupB", "  sub"}));
    EXPECT_EQ(rig_->browser->currentFolder(), groupA_);
    EXPECT_EQ(shownNames(), QStringList({"alpha", "Bravo", "delta", "春天"}));
    EXPECT_EQ(queueNames(), shownNames());
    EXPECT_EQ(rig_->ui.songs.trackCaptionCount->text(), "4 首");

    struct Step {
        const char* why;
        QString key;
        QStringList shape;
        QStringList shown;
        QString caption;
    };
    const Step steps[] = {
        {"a sub-folder opens its drawer and its ancestors", root_.filePath("乐库A/练习/深处"),
         {"收藏", "乐库A+", "  练习+", "    深处", "GroupB", "  sub"}, {"delta"}, "乐库A › 练习 › 深处"},
        {"another group folder closes the first", groupB_, {"收藏", "乐库A", "  练习+", "    深处", "GroupB+", "  sub"},
         {"echo", "foxtrot"}, "GroupB"},
        {"the favourites close every drawer", kFavoritesFolder,
         {"收藏", "乐库A", "  练习+", "    深处", "GroupB", "  sub"}, {}, "收藏"},
    };
    library_.setFavorite(path("GroupB/echo.wav"), false);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        clickEntry(s.key);
        EXPECT_TRUE(waitUntil([&] { return treeShape() == s.shape; })) << treeShape().join(u'|').toStdString();
        EXPECT_EQ(shownNames(), s.shown);
        EXPECT_EQ(rig_->ui.songs.trackCaptionTitle->toolTip().section(u'\n', 0, 0), s.caption);
        EXPECT_EQ(rig_->ui.songs.trackCaptionCount->text(), QStringLiteral("%1 首").arg(s.shown.size()));
        // Browsing never touches the queue.
        EXPECT_EQ(queueNames(), QStringList({"alpha", "Bravo", "delta", "春天"}));
        EXPECT_EQ(QSettings().value("library/lastFolder").toString(), s.key);
    }
}

TEST_F(LibraryBrowserTest, SearchShowsOneResultsEntryLeavesTheQueueAndClearingRestoresTheFolder)
{
    clickEntry(root_.filePath("乐库A/练习"));
    const QStringList before = treeShape();
    const QStringList queueBefore = queueNames();

    typeSearch("王菲");
    ASSERT_TRUE(waitUntil([&] { return rig_->browser->searchActive(); }));
    EXPECT_EQ(treeShape(), QStringList({"搜索结果"}));
    EXPECT_EQ(tree()->topLevelItem(0)->toolTip(0), "所有分组文件夹中的匹配曲目");
    EXPECT_EQ(shownNames(), QStringList({"春天"}));
    EXPECT_EQ(rig_->ui.songs.trackCaptionTitle->toolTip(), "搜索结果");
    EXPECT_EQ(queueNames(), queueBefore);

    // Changing the text while searching: new results, the queue still untouched.
    QTest::keyClick(rig_->ui.browser.searchEdit, Qt::Key_A, Qt::ControlModifier); // typed over, never empty
    typeSearch("WAV  ");
    ASSERT_TRUE(waitUntil([&] { return shownNames().size() == 3; }));
    EXPECT_EQ(shownNames(), QStringList({"alpha", "echo", "foxtrot"})); // zulu lies outside every group folder
    EXPECT_EQ(queueNames(), queueBefore);

    // Clearing commits at once, without the delay.
    rig_->ui.browser.searchEdit->clear();
    EXPECT_FALSE(rig_->browser->searchActive());
    EXPECT_EQ(treeShape(), before);
    EXPECT_EQ(rig_->browser->currentFolder(), root_.filePath("乐库A/练习"));
    EXPECT_EQ(shownNames(), QStringList({"alpha", "delta"}));
    EXPECT_EQ(queueNames(), QStringList({"alpha", "delta"}));
}

TEST_F(LibraryBrowserTest, GroupFoldersAreAddedOnceKeptInOrderAndRemovedWithoutTouchingTheDisk)
{
    // The same folder with a trailing separator and dot segments selects the existing entry.
    clickEntry(kFavoritesFolder);
    EXPECT_TRUE(rig_->browser->addLibraryRoot(groupB_ + "/./"));
    EXPECT_EQ(rig_->browser->libraryRoots(), QStringList({groupA_, groupB_}));
    EXPECT_EQ(rig_->browser->currentFolder(), groupB_);

    // Another letter case is another folder here; a missing one is refused.
    EXPECT_FALSE(rig_->browser->addLibraryRoot(root_.filePath("groupb")));
    EXPECT_TRUE(rig_->browser->addLibraryRoot(outside_));
    ASSERT_TRUE(rig_->waitForScan());
    EXPECT_EQ(rig_->browser->libraryRoots(), QStringList({groupA_, groupB_, outside_}));
    EXPECT_EQ(QSettings().value("library/homePaths").toStringList(), rig_->browser->libraryRoots());
    EXPECT_EQ(QSettings().value("library/homePath").toString(), groupA_);
    EXPECT_EQ(shownNames(), QStringList({"zulu"}));
    EXPECT_EQ(queueNames(), QStringList({"zulu"}));

    // Removing asks first, with No as the default; nothing on disk changes.
    answerNextBox([](QMessageBox* box) {
        EXPECT_EQ(box->text(), QStringLiteral("从列表移除分组文件夹「outside」？不会删除磁盘上的文件。"));
        EXPECT_EQ(box->defaultButton()->text(), "取消");
        clickBoxButton(box, "移除");
    });
    rig_->browser->onRemoveLibraryRoot();
    EXPECT_EQ(rig_->browser->libraryRoots(), QStringList({groupA_, groupB_}));
    EXPECT_TRUE(QFileInfo::exists(path("outside/zulu.wav")));
    EXPECT_EQ(rig_->browser->currentFolder(), groupA_);
}

TEST_F(LibraryBrowserTest, ANewGroupFolderFillsInBatchesWithProgressInTheCaptionAndCancelKeepsWhatArrived)
{
    // Many copies of one short song: reading them takes a worker many batches.
    constexpr int kSongs = 200;
    const QString big = root_.filePath(QStringLiteral("大文件夹"));
    ASSERT_TRUE(place({"大文件夹/a/0000.wav", 0.1, {}}));
    ASSERT_TRUE(QDir().mkpath(big + "/b"));
    for (int i = 1; i < kSongs; ++i) {
        const QString rel = QStringLiteral("%1/%2.wav").arg(i % 2 ? "b" : "a").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_TRUE(QFile::copy(big + "/a/0000.wav", big + "/" + rel));
    }
    const int before = int(library_.tracks().size());
    QLabel* count = rig_->ui.songs.trackCaptionCount;

    QSignalSpy progress(rig_->browser, &LibraryBrowser::scanProgress);
    QStringList captions; // the caption as each progress report left it
    QObject::connect(rig_->browser, &LibraryBrowser::scanProgress, [&] { captions << count->text(); });
    ASSERT_TRUE(rig_->browser->addLibraryRoot(big));
    // The call returns before the folder is listed and the songs are read; the caption says so.
    EXPECT_TRUE(rig_->browser->isScanning());
    ASSERT_TRUE(waitUntil([&] { return !captions.isEmpty(); }));
    EXPECT_EQ(captions.first(), QStringLiteral("正在扫描… 0/%1").arg(kSongs));
    EXPECT_EQ(rig_->browser->currentFolder(), big);

    ASSERT_TRUE(rig_->waitForScan());
    EXPECT_EQ(count->text(), QStringLiteral("%1 首").arg(kSongs));
    EXPECT_EQ(int(library_.tracks().size()), before + kSongs);
    EXPECT_EQ(rig_->ui.songs.playlistView->topLevelItemCount(), kSongs);
    EXPECT_EQ(rig_->playlist.paths().size(), kSongs);
    EXPECT_NE(rig_->browser->findFolderItem(big + "/b"), nullptr); // subfolders known once the songs are in
    ASSERT_GE(progress.size(), 3);
    int last = -1;
    for (int i = 0; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i][1].toInt(), kSongs);
        EXPECT_GT(progress[i][0].toInt(), last); // songs came in more than one batch, in order
        last = progress[i][0].toInt();
    }
    EXPECT_EQ(progress.last()[1].toInt(), 0);
    EXPECT_GE(library_.trackByPath(big + "/a/0000.wav")->durationMs, 50);

    // Cancelling keeps the songs that arrived; the next scan finds the rest.
    const QString more = root_.filePath(QStringLiteral("又一个"));
    ASSERT_TRUE(QDir().mkpath(more));
    for (int i = 0; i < kSongs; ++i)
        ASSERT_TRUE(QFile::copy(big + "/a/0000.wav", more + QStringLiteral("/%1.wav").arg(i)));
    const int afterFirst = int(library_.tracks().size());
    ASSERT_TRUE(rig_->browser->addLibraryRoot(more));
    ASSERT_TRUE(rig_->browser->isScanning());
    rig_->browser->cancelScan();
    ASSERT_TRUE(rig_->waitForScan());
    const int kept = int(library_.tracks().size()) - afterFirst;
    EXPECT_LT(kept, kSongs);
    EXPECT_EQ(count->text(), QStringLiteral("%1 首").arg(kept));
    EXPECT_EQ(rig_->ui.songs.playlistView->topLevelItemCount(), kept);
    rig_->browser->scanHome();
    ASSERT_TRUE(rig_->waitForScan());
    EXPECT_EQ(int(library_.tracks().size()), afterFirst + kSongs);

    // Closing while songs are read: the worker stops and is joined, nothing is left running.
    for (int i = 0; i < kSongs; ++i)
        ASSERT_TRUE(QFile::copy(big + "/a/0000.wav", more + QStringLiteral("/late%1.wav").arg(i)));
    rig_->browser->scanHome();
    ASSERT_TRUE(rig_->browser->isScanning());
    rig_.reset();
}

TEST_F(LibraryBrowserTest, RestoreSelectsTheSongsFolderAndAsksToLoadItResolvingRelativeFolders)
{
    struct Case {
        const char* why;
        QString folder;
        QString track;
        QString selected;
        bool opens;
    };
    const Case cases[] = {
        {"folder and song", groupB_, path("GroupB/sub/foxtrot.wav"), root_.filePath("GroupB/sub"), true},
        {"a relative folder, no song", "练习", QString(), root_.filePath("乐库A/练习"), false},
        {"a missing song keeps the folder", groupB_, path("GroupB/nothere.wav"), groupB_, false},
        {"a saved search is no selection", kSearchResultsFolder, QString(), groupA_, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        QSettings().setValue("library/lastFolder", c.folder);
        QSettings().setValue("library/lastTrackPath", c.track);
        QSignalSpy open(rig_->browser, &LibraryBrowser::openTrackRequested);
        rig_->browser->restoreSessionSelection();
        EXPECT_EQ(rig_->browser->currentFolder(), c.selected);
        ASSERT_EQ(open.size(), c.opens ? 1 : 0);
        if (c.opens) {
            EXPECT_EQ(rig_->playlist.paths().value(open[0][0].toInt()), c.track);
            EXPECT_EQ(open[0][1].toBool(), false); // loaded, not played
        }
        EXPECT_EQ(queueNames(), shownNames());
    }
}

TEST_F(LibraryBrowserTest, WithoutGroupFoldersOnlyTheFavouritesShow)
{
    library_.setFavorite(path("outside/zulu.wav"), true);
    QSettings().setValue("library/homePaths", QStringList{root_.filePath("gone")});
    BrowserRig rig(library_);
    rig.start();
    // The group folder that is gone is listed, said to be missing, and not picked.
    ASSERT_EQ(rig.ui.browser.folderView->topLevelItemCount(), 2);
    EXPECT_EQ(rig.ui.browser.folderView->topLevelItem(1)->text(0), QStringLiteral("gone（文件夹不存在）"));
    EXPECT_EQ(rig.browser->currentFolder(), kFavoritesFolder);
    EXPECT_EQ(rig.playlist.paths(), QStringList({path("outside/zulu.wav")}));
}

} // namespace
