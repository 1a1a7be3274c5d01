/*
 * Drives the library's file operations through context menus or direct calls on ops_, and checks
 * the effects on disk, in the library's records and in library.json. The operations are rename,
 * delete, move and copy for songs, and rename, create and delete for folders. Each test builds a
 * ModalScript with one step per dialog it expects before it triggers the action, because those
 * dialogs run their own loops. It then waits for the rescan before it reads records. Further cases
 * cover overwriting copies, a move whose source cannot be removed (run without root, using chmod),
 * linked folders and folder names beginning with a dot.
 */
#include "files/file_ops_rig.h"
#include "unprivileged_rerun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

// Adds settings helpers, on-disk record readers and an overwrite answer to the shared
// file-operations fixture.
class FileChangesTest : public FileOpsFixture {
protected:
    // The song's practice settings, favourite and a named tag.
    void giveSettings(const QString& song)
    {
        // Every value differs from a fresh record's defaults (tempo 100, pitch 0, marks -1), so
        // carried or lost settings show.
        TrackPlayback p;
        p.tempoPercent = 80;
        p.pitchSemiTones = 3;
        p.markAMs = 1000;
        p.markBMs = 2000;
        // An ASSERT failing in this void helper only returns from the helper; the calling test
        // keeps running.
        ASSERT_TRUE(library_.setTrackPlayback(song, p));
        ASSERT_TRUE(library_.setFavorite(song, true));
        // Each call adds another tag and overwrites tagId_, which expectSettingsStored compares
        // against the stored tagIds.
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
        // An unreadable file or a path with no match both give an empty object, which the caller's
        // check reports.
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
        // An unreadable or missing file gives empty bytes.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The toolkit's question before replacing an existing file: answered yes.
    static ModalScript::Step replaceStep()
    {
        // Returns false, leaving the widget alone, when it is not a message box offering Yes.
        // Otherwise it clicks Yes and returns true.
        return [](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->button(QMessageBox::Yes))
                return false;
            box->button(QMessageBox::Yes)->click();
            return true;
        };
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
        // The first step confirms with the delete button; the second records the error that
        // follows.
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

// A file copied over a song of the library is another song: the old record's
// settings, key, favourite, duration and credits do not stick to it.
TEST_F(FileChangesTest, ACopyOverALibrarySongStartsAFreshRecord)
{
    // Puts a song with its own artist tag into group B; the refresh and scan that follow give it a
    // record before its settings are set.
    ASSERT_TRUE(place({"GroupB/旧歌.mp3", 1.0, {{"artist", "旧歌手"}}}));
    const QString old = groupB_ + "/旧歌.mp3";
    rig_->browser->refreshAfterLibraryChange(false);
    ASSERT_TRUE(rig_->waitForScan());
    // Waiting for the tag ensures the old record is complete, so a leftover credit could be seen
    // later.
    ASSERT_TRUE(waitUntil([&] {
        const LibraryTrack* t = library_.trackByPath(old);
        return t && t->artist == QStringLiteral("旧歌手");
    }));
    giveSettings(old);
    ASSERT_TRUE(library_.setUserKey(old, QStringLiteral("D_major")));
    // A duration of 1000 ms is set by hand, so a duration read from the new file shows up as a
    // different value.
    ASSERT_TRUE(library_.setDurationMs(old, 1000));

    {
        // The existing song's path is typed as the copy's target, and replaceStep answers the
        // toolkit's question about overwriting it.
        ModalScript script({inputStep(old), replaceStep()});
        rightClickRow("春天", "复制…");
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(bytesOf(old), bytesOf(path("乐库A/春天.mp3")));
    ASSERT_TRUE(rig_->waitForScan());
    // Reading the new file's artist shows the copy was scanned as a fresh song rather than kept
    // under the old record.
    ASSERT_TRUE(waitUntil([&] {
        const LibraryTrack* t = library_.trackByPath(old);
        return t && t->artist == QStringLiteral("王菲");
    })) << "the copy's own credits are read";
    const LibraryTrack* t = library_.trackByPath(old);
    EXPECT_EQ(t->composer, QStringLiteral("陈小霞"));
    EXPECT_EQ(t->tempoPercent, 100);
    EXPECT_EQ(t->pitchSemiTones, 0);
    // The marks are back at -1, like every other setting checked here.
    EXPECT_EQ(t->markAMs, -1);
    EXPECT_EQ(t->markBMs, -1);
    EXPECT_FALSE(t->favorite);
    EXPECT_TRUE(t->userKey.isEmpty());
    EXPECT_TRUE(t->tagIds.isEmpty());
    EXPECT_NE(t->durationMs, 1000);
    // The source keeps its own.
    EXPECT_EQ(library_.trackByPath(path("乐库A/春天.mp3"))->artist, QStringLiteral("王菲"));
}

// Root may remove any file, so this runs as "nobody": a source in a folder it
// may not write to is copied but cannot be removed.
TEST_F(FileChangesTest, AMoveThatCannotRemoveItsSourceSaysSoAndKeepsBothRecords)
{
    if (rerunWithoutRoot())
        return;
    const QString song = path("乐库A/Bravo.flac");
    const QByteArray content = bytesOf(song);
    giveSettings(song);
    const QString dest = groupB_ + "/Bravo.flac";
    const QByteArray groupDir = QFile::encodeName(groupA_);
    // Mode 0555 keeps the source readable but stops entries in group A from being removed, so the
    // copy succeeds and the removal fails.
    ASSERT_EQ(::chmod(groupDir.constData(), 0555), 0);
    QStringList texts;
    {
        // The box is recorded and pictured for the screenshots.
        ModalScript script({inputStep(dest), shotBoxStep(&texts, screenshotDir(), "move_source_left.png")});
        rightClickRow("Bravo", "移动…");
        EXPECT_TRUE(script.done());
    }
    // Write permission is restored before any expectation, so no failing check leaves the folder
    // locked for the fixture's cleanup.
    ASSERT_EQ(::chmod(groupDir.constData(), 0755), 0);
    EXPECT_EQ(texts, QStringList({"已复制到新位置，但无法删除原文件。"}));
    EXPECT_EQ(bytesOf(song), content);
    EXPECT_EQ(bytesOf(dest), content);
    ASSERT_TRUE(rig_->waitForScan());
    // The song that stayed keeps its settings; the copy is a new song.
    expectSettingsStored(song);
    ASSERT_TRUE(waitUntil([&] { return library_.trackByPath(dest) != nullptr; }));
    EXPECT_EQ(library_.trackByPath(dest)->tempoPercent, 100);
    EXPECT_FALSE(library_.trackByPath(dest)->favorite);
}

// A linked folder in a group folder is removed as a link: the folder it points
// to, outside the library, keeps every file. Links further down are not entered.
TEST_F(FileChangesTest, DeletingALinkedFolderRemovesTheLinkAndNothingItPointsTo)
{
    // The link targets sit outside the library, with one file at the top and one in a subfolder.
    const QString real = outside_ + "/真实";
    ASSERT_TRUE(QDir().mkpath(real + "/inner"));
    ASSERT_TRUE(QFile::copy(path("outside/zulu.wav"), real + "/kept.wav"));
    ASSERT_TRUE(QFile::copy(path("outside/zulu.wav"), real + "/inner/deep.wav"));
    const QString linked = groupB_ + "/链接";
    ASSERT_TRUE(QFile::link(real, linked));
    // The tree shows a folder once, so the second link leads elsewhere.
    ASSERT_TRUE(QFile::link(real + "/inner", groupB_ + "/sub/又一个链接"));
    rig_->browser->refreshAfterLibraryChange(false);
    ASSERT_TRUE(rig_->waitForScan());

    // First the link itself is deleted, then "sub", which holds the second link.
    for (const QString& folder : {linked, groupB_ + "/sub"}) {
        SCOPED_TRACE(folder.toStdString());
        QStringList texts;
        {
            // The question, and any error after it.
            ModalScript script({boxStep(&texts, "删除"), boxStep(&texts)});
            // Only the link's menu is saved as a picture.
            const MenuSeen seen = rightClickFolder(folder, "删除", folder == linked ? "folder_menu_link.png" : QString());
            EXPECT_TRUE(seen.entries.contains("删除"));
        }
        // Only the question is recorded: a second, error box would add a text here.
        EXPECT_EQ(texts, QStringList({QStringLiteral("删除文件夹「%1」及其里面的全部内容？无法恢复。")
                                          .arg(QFileInfo(folder).fileName())}));
        // exists follows links, so isSymLink is also checked to rule out a link left pointing
        // nowhere.
        EXPECT_FALSE(QFileInfo::exists(folder) || QFileInfo(folder).isSymLink());
        ASSERT_TRUE(rig_->waitForScan());
        // Each deleted folder hands the selection back to group B.
        EXPECT_EQ(rig_->browser->currentFolder(), groupB_);
    }
    // Both files behind the links are still there, as is the group's own song.
    EXPECT_TRUE(QFileInfo(real + "/kept.wav").isFile());
    EXPECT_TRUE(QFileInfo(real + "/inner/deep.wav").isFile());
    EXPECT_TRUE(QFileInfo(groupB_ + "/echo.wav").isFile());
}

// A name starting with "." would make a hidden folder the tree never shows.
TEST_F(FileChangesTest, FolderNamesStartingWithADotAreRefused)
{
    const QString folder = path("乐库A/练习");
    // Covers a leading dot, a dot after spaces that trimming exposes, and the names ".." and ".".
    for (const char* typed : {".新", " .x ", "..", "."}) {
        SCOPED_TRACE(typed);
        QStringList texts;
        {
            ModalScript script({inputStep(QString::fromUtf8(typed)), boxStep(&texts)});
            // Every name is refused both when creating a folder in group B and when renaming the
            // practice folder.
            rightClickFolder(groupB_, "新建文件夹");
            EXPECT_TRUE(script.done());
        }
        {
            ModalScript script({inputStep(QString::fromUtf8(typed)), boxStep(&texts)});
            rightClickFolder(folder, "重命名");
            EXPECT_TRUE(script.done());
        }
        EXPECT_EQ(texts, QStringList({"文件夹名称无效。", "文件夹名称无效。"}));
        // After both refusals the selection is still the practice folder under its old name.
        EXPECT_EQ(rig_->browser->currentFolder(), folder);
    }
    // Hidden is included so a dot folder, had one been made, would be listed; only "sub" is there.
    EXPECT_EQ(QDir(groupB_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden), QStringList({"sub"}));
    EXPECT_TRUE(QFileInfo(folder + "/alpha.wav").isFile());
}

} // namespace
