/*
 * Tests the context menus and property dialogs that FileOperations shows, through FileOpsFixture.
 * runMenu opens a menu with a simulated right click, records its entries, and clicks one of them.
 * The signals exportRequested, originalKeyRequested and propertiesShown are connected to lambdas,
 * so a test can observe what a menu entry hands on and answer the dialog from inside the signal.
 * Plain tests also cover formatFileSize, PropertiesDialog::folderRows and onCopyPath.
 */
#include "files/file_ops_rig.h"
#include "key/key_id.h"
#include "ui/files/file_names.h"
#include "ui/browser/folder_keys.h"
#include "ui/dialogs/properties_dialog.h"
#include "ui/tracks/track_roles.h"

#include <QClipboard>
#include <QFormLayout>
#include <QLabel>

namespace {

// The song menu in order for a song that is neither favourite nor played. The first entry toggles
// the favourite, and its text changes once the song is one.
const QStringList kSongMenu = {"收藏", "重命名", "移动…", "复制…", "删除", "导出 MP3…", "设置原调", "属性"};

class FileMenusTest : public FileOpsFixture {};

TEST_F(FileMenusTest, SongMenuListsItsEntriesAndActsOnTheSongUnderThePointer)
{
    ASSERT_EQ(shown(), QStringList({"alpha", "Bravo", "delta", "春天"}));
    // A selection elsewhere: the menu acts on the song clicked, which becomes current.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter("alpha"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter("delta"));
    // alpha and delta are selected, yet the right click on Bravo makes Bravo current, and picking
    // the first entry marks only Bravo as a favourite.
    const MenuSeen seen = rightClickRow("Bravo", "收藏", "song_context_menu.png");
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.entries, kSongMenu);
    EXPECT_TRUE(seen.disabled.isEmpty());
    EXPECT_EQ(list()->currentItem()->text(0), "Bravo");
    EXPECT_TRUE(library_.trackByPath(path("乐库A/Bravo.flac"))->favorite);
    EXPECT_FALSE(library_.trackByPath(path("乐库A/练习/alpha.wav"))->favorite);

    // Now a favourite; an export running disables its entry.
    exportRunning_ = true;
    const MenuSeen again = rightClickRow("Bravo", "取消收藏");
    EXPECT_EQ(again.entries.first(), "取消收藏");
    EXPECT_EQ(again.disabled, QStringList({"导出 MP3…"}));
    EXPECT_FALSE(library_.trackByPath(path("乐库A/Bravo.flac"))->favorite);
}

TEST_F(FileMenusTest, SongMenuHandsExportAndKeyToTheirPartsAfterItClosed)
{
    QStringList exported, keyed;
    // Starts true so that a signal that never fires fails the check. It is set from
    // activePopupWidget at the moment the signal fires.
    bool menuOpenAtExport = true;
    QObject::connect(ops_, &FileOperations::exportRequested, [&](const QString& p) {
        exported << p;
        menuOpenAtExport = QApplication::activePopupWidget() != nullptr;
    });
    QObject::connect(ops_, &FileOperations::originalKeyRequested, [&](const QString& p) { keyed << p; });
    rightClickRow("春天", "导出 MP3…");
    // The export request comes after runMenu returns, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !exported.isEmpty(); }));
    EXPECT_EQ(exported, QStringList({path("乐库A/春天.mp3")}));
    EXPECT_FALSE(menuOpenAtExport);
    rightClickRow("delta", "设置原调");
    EXPECT_EQ(keyed, QStringList({path("乐库A/练习/深处/delta.ogg")}));
}

TEST_F(FileMenusTest, TileMenuOffersClearPlayedOnlyForAPlayedSong)
{
    ASSERT_TRUE(library_.setPlayed(path("乐库A/Bravo.flac"), true));
    // Switches to tiles and emits browsedListChanged so they are filled; the folder holds four
    // songs.
    rig_->views->applyTrackViewMode(true);
    emit rig_->browser->browsedListChanged();
    QListWidget* tiles = rig_->ui.songs.tileView;
    ASSERT_TRUE(waitUntil([&] { return tiles->count() == 4; }));
    // Finds a tile by the display name of its path role. A missing name records a failure and
    // returns a null point.
    auto tileAt = [&](const QString& name) {
        for (int i = 0; i < tiles->count(); ++i)
            if (trackDisplayName(tiles->item(i)->data(kTrackRolePath).toString()) == name)
                return tiles->visualItemRect(tiles->item(i)).center();
        ADD_FAILURE() << name.toStdString();
        return QPoint();
    };
    // A played song's menu is the usual song menu with one extra entry at position 1.
    QStringList played = kSongMenu;
    played.insert(1, "清除已播放");
    const MenuSeen onPlayed = runMenu(
        [&] { rightClick(tiles->viewport(), tileAt("Bravo")); }, "清除已播放",
        "tile_context_menu.png");
    EXPECT_EQ(onPlayed.entries, played);
    EXPECT_FALSE(library_.trackByPath(path("乐库A/Bravo.flac"))->played);
    const MenuSeen onOther =
        runMenu([&] { rightClick(tiles->viewport(), tileAt("alpha")); }, QString());
    EXPECT_EQ(onOther.entries, kSongMenu);

    // An empty spot shows nothing.
    const QRect last = tiles->visualItemRect(tiles->item(tiles->count() - 1));
    const MenuSeen empty = runMenu(
        [&] { rightClick(tiles->viewport(), QPoint(last.right() + 40, last.bottom() + 40)); },
        QString());
    EXPECT_FALSE(empty.shown);
}

TEST_F(FileMenusTest, FolderMenuDependsOnTheEntry)
{
    struct Case {
        QString key;
        QStringList entries;
    };
    // A group folder gets its remove entry, a subfolder gets rename and delete, and the favourites
    // pseudo folder gets no menu at all.
    const QStringList common = {"导入音频", "导入文件夹", "新建文件夹"};
    const Case cases[] = {
        {groupB_, common + QStringList{"移除分组文件夹", "属性", "刷新"}},
        {path("乐库A/练习"), common + QStringList{"重命名", "删除", "属性", "刷新"}},
        {kFavoritesFolder, {}},
    };
    for (const Case& c : cases) {
        // Selection is reset to groupA_ before each case, so the current-folder check shows that
        // the right click itself selected the folder.
        rig_->browser->selectFolder(groupA_);
        const MenuSeen seen = rightClickFolder(c.key, QString(),
                                               c.key == groupB_ ? QStringLiteral("folder_context_menu.png") : QString());
        EXPECT_EQ(seen.shown, !c.entries.isEmpty()) << c.key.toStdString();
        EXPECT_EQ(seen.entries, c.entries) << c.key.toStdString();
        if (seen.shown) {
            EXPECT_EQ(rig_->browser->currentFolder(), c.key);
        }
    }
    // Below the last entry: only adding a group folder.
    QTreeWidget* tree = rig_->ui.browser.folderView;
    // The point 5 pixels above the bottom of the viewport must fall below the last folder entry.
    const MenuSeen empty = runMenu(
        [&] { rightClick(tree->viewport(), QPoint(20, tree->viewport()->height() - 5)); },
        QString());
    EXPECT_EQ(empty.entries, QStringList({"添加分组文件夹…", "刷新"}));
}

// Takes either the labels or the values from the row pairs, keeping their order.
QStringList rowTexts(const PropertiesDialog::Rows& rows, bool labels)
{
    QStringList out;
    for (const auto& [label, value] : rows)
        out << (labels ? label : value);
    return out;
}

TEST_F(FileMenusTest, SongPropertiesShowWhatTheFileAndItsRecordSay)
{
    const QString song = path("乐库A/Bravo.flac");
    ASSERT_TRUE(library_.setUserKey(song, QStringLiteral("D_major")));
    PropertiesDialog* seen = nullptr;
    QStringList values;
    QObject::connect(ops_, &FileOperations::propertiesShown, [&](QWidget* w) {
        seen = qobject_cast<PropertiesDialog*>(w);
        ASSERT_TRUE(seen);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(seen));
        QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
        seen->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/song_properties.png"));
        // The values on screen, in the form's order.
        for (QLabel* l : seen->findChildren<QLabel*>(QStringLiteral("propertyValue")))
            values << l->text();
        for (QPushButton* b : seen->findChildren<QPushButton*>())
            if (b->text() == "确定")
                QTest::mouseClick(b, Qt::LeftButton);
    });
    rightClickRow("Bravo", "属性");
    // Eight values in form order: name, folder, suffix, key, duration, bitrate, size, date.
    ASSERT_EQ(values.size(), 8);
    EXPECT_EQ(values[0], "Bravo");
    EXPECT_EQ(values[1], groupA_);
    EXPECT_EQ(values[2], ".flac");
    EXPECT_EQ(values[3], originalKeyLabel(QStringLiteral("D_major")));
    EXPECT_EQ(values[4], formatMs(library_.trackByPath(song)->durationMs));
    EXPECT_TRUE(values[5].endsWith(" kbps")) << values[5].toStdString();
    EXPECT_EQ(values[6], formatFileSize(QFileInfo(song).size()));
    // Only the first ten characters, the date part, come from the file. The rest is taken from the
    // label itself, so only the date is compared.
    EXPECT_EQ(values[7], QFileInfo(song).lastModified().toString("yyyy-MM-dd HH:mm").left(10) + values[7].mid(10));
}

// The key row says what the list's key column says: a chosen key, else the estimate.
TEST_F(FileMenusTest, SongPropertiesShowTheKeyAsTheListDoes)
{
    const QString song = path("乐库A/Bravo.flac");
    // A chosen key wins over any estimate. An estimate is shown with ≈ in front. An unsure
    // estimate with an alternative shows both followed by ?. With nothing known the row shows ?
    // alone.
    const struct {
        const char* what;
        const char* userKey;
        const char* detected;
        bool unsure;
        const char* alternative;
        QString shown;
    } cases[] = {
        {"chosen", "D_major", "E_major", false, "", QStringLiteral("D")},
        {"estimate", "", "E_major", false, "", QStringLiteral("\u2248E")},
        {"unsure estimate", "", "E_major", true, "A_major", QStringLiteral("\u2248E/A?")},
        {"nothing known", "", "", false, "", QStringLiteral("?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both keys are set in every case, empty where a case has none, so values from an earlier
        // case do not carry over.
        library_.setDetectedKey(song, QString::fromLatin1(c.detected), c.unsure, QString::fromLatin1(c.alternative));
        library_.setUserKey(song, QString::fromLatin1(c.userKey));
        QString shown;
        QString listed;
        // The connection is removed after each case, so handlers from earlier iterations do not
        // run again.
        const QMetaObject::Connection seen = QObject::connect(ops_, &FileOperations::propertiesShown, [&](QWidget* w) {
            const QList<QLabel*> values = w->findChildren<QLabel*>(QStringLiteral("propertyValue"));
            if (values.size() > 3)
                shown = values[3]->text();
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == "确定")
                    QTest::mouseClick(b, Qt::LeftButton);
        });
        rightClickRow("Bravo", "属性");
        QObject::disconnect(seen);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(FileMenusTest, FolderPropertiesCountOnlyDirectVisibleChildren)
{
    const PropertiesDialog::Rows group = PropertiesDialog::folderRows(groupA_);
    EXPECT_EQ(rowTexts(group, true), QStringList({"名称", "路径", "子文件夹", "音频文件", "占用空间", "创建时间"}));
    // Only the two songs directly in groupA_ count toward the size.
    const qint64 bytes = QFileInfo(path("乐库A/春天.mp3")).size() + QFileInfo(path("乐库A/Bravo.flac")).size();
    // .hidden is not counted; 练习 is; alpha and delta lie below.
    EXPECT_EQ(rowTexts(group, false).mid(0, 5),
              QStringList({"乐库A", groupA_, "1", "2", formatFileSize(bytes)}));
    // Songs all in subfolders: none directly.
    ASSERT_TRUE(QDir().mkpath(path("乐库A/outer/inner")));
    ASSERT_TRUE(QFile::copy(path("乐库A/Bravo.flac"), path("乐库A/outer/inner/b.flac")));
    // outer holds one subfolder and no songs directly, so its size shows as a dash.
    EXPECT_EQ(rowTexts(PropertiesDialog::folderRows(path("乐库A/outer")), false).mid(2, 3),
              QStringList({"1", "0", "—"}));
    // An empty key describes the group folders as a whole, with a dash for the path.
    EXPECT_EQ(rowTexts(PropertiesDialog::folderRows(QString()), false).mid(0, 2), QStringList({"分组文件夹", "—"}));

    bool shownOnce = false;
    QObject::connect(ops_, &FileOperations::propertiesShown, [&](QWidget* w) {
        shownOnce = true;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/folder_properties.png"));
        static_cast<QDialog*>(w)->accept();
    });
    rightClickFolder(groupA_, "属性");
    EXPECT_TRUE(shownOnce);
}

TEST(FileNames, FormatFileSize)
{
    // Zero and negative sizes show a dash. 100 bytes is 100/1024 of a KB and shows as 0 KB. 104857
    // is about 102.4 KB and shows as 102 KB. 104858 bytes is just above 0.1 × 1048576 = 104857.6,
    // so it switches to MB with two decimals. 5 × 1048576 + 524288 is exactly 5.50 MB.
    const std::pair<qint64, const char*> cases[] = {
        {0, "—"}, {-5, "—"}, {100, "0 KB"}, {104857, "102 KB"}, {104858, "0.10 MB"}, {5 * 1048576 + 524288, "5.50 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatFileSize(bytes), QString::fromUtf8(text)) << bytes;
}

TEST_F(FileMenusTest, CopyPathPutsTheSelectedPathsOnTheClipboard)
{
    // With nothing selected onCopyPath leaves the clipboard as it was. Two selected songs come out
    // one path per line, in list order.
    QApplication::clipboard()->setText("before");
    ops_->onCopyPath();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter("alpha"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter("春天"));
    ops_->onCopyPath();
    EXPECT_EQ(QApplication::clipboard()->text(), path("乐库A/练习/alpha.wav") + "\n" + path("乐库A/春天.mp3"));
}

} // namespace
