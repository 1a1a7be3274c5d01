/*
 * Drives the library's file operations through context menus or direct calls on ops_, and checks
 * the effects on disk, in the library's records and in library.json. The operations are rename,
 * delete, move and copy for songs, and rename, create and delete for folders. Each test builds a
 * ModalScript with one step per dialog it expects before it triggers the action, because those
 * dialogs run their own loops. After a file changes, tests wait for the rescan (rig_->waitForScan)
 * before they look at records.
 */
#include "file_ops_rig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Adds settings helpers and on-disk record readers to the shared file-operations fixture.
class FileChangesTest : public FileOpsFixture {
protected:
    // The song's practice settings, favourite and a named tag.
    void giveSettings(const QString& song)
    {
        // Every value differs from a fresh record's, so a carried or lost setting can be told
        // apart.
        TrackPlayback p;
        p.tempoPercent = 80;
        p.pitchSemiTones = 3;
        p.markAMs = 1000;
        p.markBMs = 2000;
        // An ASSERT failing in this void helper only returns from the helper; the calling test
        // keeps running.
        ASSERT_TRUE(library_.setTrackPlayback(song, p));
        ASSERT_TRUE(library_.setFavorite(song, true));
        // The returned id is kept in tagId_ so expectSettingsStored can match the stored tagIds
        // against it; each call adds another tag and overwrites it.
        tagId_ = library_.addTag(QStringLiteral("练习曲"));
        ASSERT_FALSE(tagId_.isEmpty());
        ASSERT_TRUE(library_.setTrackTagIds(song, {tagId_}));
    }

    // The record library.json holds on disk for path, once the writer has written.
    QJsonObject storedRecord(const QString& song)
    {
        // Flushing first makes the file on disk include pending writes. The check is an EXPECT
        // because an ASSERT cannot return a value from this function.
        EXPECT_TRUE(library_.flush());
        QFile f(library_.filePath());
        // An unreadable file or a missing path both give an empty object, which the caller's check
        // reports.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // Matches on the exact path string in the tracks array.
        for (const auto v : QJsonDocument::fromJson(f.readAll()).object().value(u"tracks").toArray())
            if (v.toObject().value(u"path").toString() == song)
                return v.toObject();
        return {};
    }

    void expectSettingsStored(const QString& song)
    {
        const QJsonObject o = storedRecord(song);
        ASSERT_FALSE(o.isEmpty()) << song.toStdString();
        EXPECT_EQ(o.value(u"tempoPercent").toInt(), 80);
        EXPECT_EQ(o.value(u"pitchSemiTones").toInt(), 3);
        // The millisecond marks are read as 64-bit integers.
        EXPECT_EQ(o.value(u"markAMs").toInteger(), 1000);
        EXPECT_EQ(o.value(u"markBMs").toInteger(), 2000);
        EXPECT_TRUE(o.value(u"favorite").toBool());
        EXPECT_EQ(o.value(u"tagIds").toArray().toVariantList(), QVariantList({tagId_}));
    }

    QByteArray bytesOf(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString tagId_;
};

TEST_F(FileChangesTest, RenameKeepsTheRecordAndOnlyATypedAudioSuffixChangesTheExtension)
{
    const QByteArray content = bytesOf(path("乐库A/Bravo.flac"));
    giveSettings(path("乐库A/Bravo.flac"));
    struct Case {
        QString typed;
        QString from;
        QString to;
    };
    // Each case renames the previous case's result, so their order matters. A bare name keeps
    // .flac. The padded "新名字.mp3" is trimmed, and its audio suffix replaces the extension while
    // the bytes stay FLAC. ".txt" is not an audio suffix, so it stays in the name and .mp3 is
    // added.
    const Case cases[] = {
        {"new", "Bravo.flac", "new.flac"},
        {"  新名字.mp3 ", "new.flac", "新名字.mp3"}, // keeps its FLAC bytes
        {"new.txt", "新名字.mp3", "new.txt.mp3"},
    };
    for (const Case& c : cases) {
        const QString from = groupA_ + "/" + c.from;
        const QString to = groupA_ + "/" + c.to;
        QStringList offered;
        ModalScript script({renameStep(&offered, c.typed)});
        // Rows are found by the name without extension, e.g. "new" for new.flac.
        const MenuSeen seen = rightClickRow(QFileInfo(c.from).completeBaseName(), "重命名");
        ASSERT_TRUE(seen.shown);
        EXPECT_TRUE(script.done());
        // The dialog offers only the name without extension.
        EXPECT_EQ(offered, QStringList({QFileInfo(c.from).completeBaseName()}));
        EXPECT_FALSE(QFileInfo::exists(from)) << c.to.toStdString();
        EXPECT_EQ(bytesOf(to), content) << c.to.toStdString();
        ASSERT_TRUE(rig_->waitForScan());
        EXPECT_EQ(library_.trackByPath(from), nullptr);
        expectSettingsStored(to);
    }
    // The last file, new.txt.mp3, is listed as "new.txt".
    EXPECT_TRUE(shown().contains("new.txt"));
}

TEST_F(FileChangesTest, ABadOrTakenNameAsksAgainAndChangesNothing)
{
    const QString song = path("乐库A/Bravo.flac");
    const QByteArray content = bytesOf(song);
    QStringList offered, texts;
    {
        // Three refused names, each followed by its message box. The final step types nothing,
        // ending the loop with nothing renamed.
        ModalScript script({renameStep(&offered, QStringLiteral("a/b")), boxStep(&texts),
                            renameStep(&offered, QStringLiteral("   ")), boxStep(&texts),
                            renameStep(&offered, QStringLiteral("春天.mp3")), boxStep(&texts),
                            renameStep(&offered, std::nullopt)});
        rightClickRow("Bravo", "重命名");
        EXPECT_TRUE(script.done());
    }
    // "春天.mp3" is refused because a file of that name already exists in the group folder.
    EXPECT_EQ(texts, QStringList({"文件名不能为空", "文件名不能为空", "已有同名文件"}));
    // The dialog comes back with what was typed.
    EXPECT_EQ(offered, QStringList({"Bravo", "a/b", "   ", "春天.mp3"}));
    EXPECT_EQ(bytesOf(song), content);
    EXPECT_NE(library_.trackByPath(song), nullptr);
    EXPECT_TRUE(QFileInfo(path("乐库A/春天.mp3")).isFile());
    // Only the two original files remain: no refused name created a file.
    EXPECT_EQ(QDir(groupA_).entryList(QDir::Files).size(), 2);

    // A song whose file vanished cannot be renamed.
    ASSERT_TRUE(QFile::remove(song));
    texts.clear();
    ModalScript vanished({boxStep(&texts)});
    // Called directly, since the row's file was just removed.
    ops_->renameTrackPath(song);
    EXPECT_EQ(texts, QStringList({"无法重命名该文件"}));
}

TEST_F(FileChangesTest, ADeleteThatFailsKeepsTheRecordAndSaysSo)
{
    // Even root cannot unlink a folder: one under a song's name stands for a file that cannot be deleted.
    const QString stuck = path("乐库A/春天.mp3");
    ASSERT_TRUE(QFile::remove(stuck));
    ASSERT_TRUE(QDir().mkpath(stuck + "/inside"));
    ASSERT_TRUE(library_.setFavorite(stuck, true));
    QStringList texts;
    {
        // The first step confirms the question with the delete button; the second records the
        // error that follows.
        ModalScript script({boxStep(&texts, "删除"), boxStep(&texts)});
        ops_->deleteTrackPath(stuck);
        EXPECT_TRUE(script.done());
    }
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], "删除「春天」？文件会从分组文件夹中删掉，无法恢复。");
    EXPECT_EQ(texts[1], "无法删除该文件");
    EXPECT_TRUE(QFileInfo(stuck + "/inside").isDir());
    // The failed delete keeps the record, and with it the favourite set above.
    ASSERT_NE(library_.trackByPath(stuck), nullptr);
    EXPECT_TRUE(library_.trackByPath(stuck)->favorite);

    // Cancel deletes nothing; Yes deletes the file and its record.
    const QString song = path("乐库A/Bravo.flac");
    texts.clear();
    {
        ModalScript script({boxStep(&texts, "取消")});
        rightClickRow("Bravo", "删除");
    }
    EXPECT_TRUE(QFileInfo(song).isFile());
    {
        ModalScript script({boxStep(&texts, "删除")});
        rightClickRow("Bravo", "删除");
    }
    EXPECT_FALSE(QFileInfo::exists(song));
    EXPECT_EQ(library_.trackByPath(song), nullptr);
    // The deleted song's row is gone from the list.
    EXPECT_FALSE(shown().contains("Bravo"));
}

TEST_F(FileChangesTest, MoveCarriesTheRecordInsideGroupFoldersAndDropsItOutside)
{
    const QString song = path("乐库A/Bravo.flac");
    const QByteArray content = bytesOf(song);
    giveSettings(song);
    const QString inB = groupB_ + "/Bravo.flac";
    {
        ModalScript script({inputStep(inB)});
        rightClickRow("Bravo", "移动…");
        EXPECT_TRUE(script.done());
    }
    EXPECT_FALSE(QFileInfo::exists(song));
    EXPECT_EQ(bytesOf(inB), content);
    ASSERT_TRUE(rig_->waitForScan());
    EXPECT_EQ(library_.trackByPath(song), nullptr);
    expectSettingsStored(inB);

    // Out of every group folder: the record goes.
    const QString out = outside_ + "/Bravo.flac";
    {
        ModalScript script({inputStep(out)});
        // Called directly with the new path, since the song now lives in group B.
        ops_->moveTrackPath(inB);
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(bytesOf(out), content);
    EXPECT_FALSE(QFileInfo::exists(inB));
    EXPECT_EQ(library_.trackByPath(inB), nullptr);
    // Outside every group folder no record exists, neither under the old path nor under the new
    // one.
    EXPECT_EQ(library_.trackByPath(out), nullptr);
}

TEST_F(FileChangesTest, ACopyInsideAGroupFolderIsANewSongWithDefaultSettings)
{
    const QString song = path("乐库A/Bravo.flac");
    giveSettings(song);
    const QString copy = groupB_ + "/Bravo copy.flac";
    {
        ModalScript script({inputStep(copy)});
        rightClickRow("Bravo", "复制…");
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(bytesOf(copy), bytesOf(song));
    ASSERT_TRUE(rig_->waitForScan());
    // The copy only gets a record once the scan has taken it in.
    ASSERT_TRUE(waitUntil([&] { return library_.trackByPath(copy) != nullptr; }));
    EXPECT_EQ(library_.trackByPath(copy)->tempoPercent, 100);
    EXPECT_FALSE(library_.trackByPath(copy)->favorite);
    // The source's settings are untouched by the copy.
    expectSettingsStored(song);
}

TEST_F(FileChangesTest, FolderRenameKeepsTheSongsRecordsAndBadNamesAreRefused)
{
    const QString folder = path("乐库A/练习");
    const QString song = folder + "/alpha.wav";
    giveSettings(song);
    // onRenameFolder acts on the selected folder.
    rig_->browser->selectFolder(folder);
    QStringList texts;
    {
        ModalScript script({inputStep("a/b"), boxStep(&texts)});
        ops_->onRenameFolder();
        EXPECT_TRUE(script.done());
    }
    {
        ModalScript script({inputStep("  "), boxStep(&texts)});
        ops_->onRenameFolder();
    }
    // Both the slash and the blank name are refused, and the folder stays where it was.
    EXPECT_EQ(texts, QStringList({"文件夹名称无效。", "文件夹名称无效。"}));
    EXPECT_TRUE(QFileInfo(song).isFile());
    {
        ModalScript script({inputStep("Practice")});
        rightClickFolder(folder, "重命名");
        EXPECT_TRUE(script.done());
    }
    const QString moved = path("乐库A/Practice/alpha.wav");
    EXPECT_TRUE(QFileInfo(moved).isFile());
    // Subfolders move with the renamed folder.
    EXPECT_TRUE(QFileInfo(path("乐库A/Practice/深处/delta.ogg")).isFile());
    ASSERT_TRUE(rig_->waitForScan());
    // The selection follows the folder to its new name.
    EXPECT_EQ(rig_->browser->currentFolder(), path("乐库A/Practice"));
    expectSettingsStored(moved);
    EXPECT_EQ(library_.trackByPath(song), nullptr);
    EXPECT_NE(library_.trackByPath(path("乐库A/Practice/深处/delta.ogg")), nullptr);
}

TEST_F(FileChangesTest, NewAndDeletedFolders)
{
    rig_->browser->selectFolder(groupB_);
    QStringList texts;
    {
        // Three steps span the two calls: the first creates the folder, the second types the same
        // name and gets the "exists" box.
        ModalScript script({inputStep("新歌"), inputStep("新歌"), boxStep(&texts)});
        ops_->onNewFolder();
        // Creating a folder selects it, so group B is selected again before the second attempt.
        EXPECT_EQ(rig_->browser->currentFolder(), groupB_ + "/新歌");
        rig_->browser->selectFolder(groupB_);
        ops_->onNewFolder();
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(texts, QStringList({"该文件夹已存在。"}));
    EXPECT_TRUE(QFileInfo(groupB_ + "/新歌").isDir());

    // A group folder itself is never deleted from here.
    texts.clear();
    rig_->browser->selectFolder(groupB_);
    // No steps are scripted, since no dialog is expected for a group folder.
    ops_->onDeleteFolder();
    EXPECT_TRUE(QFileInfo(groupB_ + "/echo.wav").isFile());

    rig_->browser->selectFolder(groupB_ + "/sub");
    {
        ModalScript script({boxStep(&texts, "删除")});
        rightClickFolder(groupB_ + "/sub", "删除");
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(texts, QStringList({"删除文件夹「sub」及其里面的全部内容？无法恢复。"}));
    EXPECT_FALSE(QFileInfo::exists(groupB_ + "/sub"));
    // Once the selected folder is deleted, the selection falls back to its parent.
    EXPECT_EQ(rig_->browser->currentFolder(), groupB_);
    ASSERT_TRUE(rig_->waitForScan());
    // The record of the song inside the deleted folder is dropped after the scan.
    EXPECT_EQ(library_.trackByPath(groupB_ + "/sub/foxtrot.wav"), nullptr);
}

} // namespace
