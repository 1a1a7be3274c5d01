/*
 * Tests the import path of FileOperations::importPaths together with the name helpers it relies
 * on. FileImportTest builds source trees by copying fixture songs under new names. importPaths
 * copies the supported files into the folder currently shown and returns the destination paths;
 * the library scan must then list them. The remaining tests cover uniqueDestName,
 * sanitizeAudioName, audioStem, saveFilterForAudio, collectAudioFiles, and copyFileOverwrite and
 * moveFileOverwrite. One more test drops files onto a real MainWindow.
 */
#include "files/file_ops_rig.h"
#include "unprivileged_rerun.h"
#include "ui/files/file_names.h"
#include "ui/browser/folder_keys.h"

namespace {

class FileImportTest : public FileOpsFixture {
protected:
    // A file with the bytes of an existing song under a new name.
    void copySong(const char* from, const QString& to)
    {
        // QFile::copy does not create folders, so the parents are made first; this is what lets
        // targets like nested/deeper/x.wav be written.
        QDir().mkpath(QFileInfo(to).path());
        ASSERT_TRUE(QFile::copy(path(from), to)) << to.toStdString();
    }
};

TEST(FileNames, UniqueDestNameCountsUpPastTakenNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    for (const char* name : {"song.mp3", "song (1).mp3", "a.b.flac", "noext", "Case.wav"})
        touch(QString::fromUtf8(name));
    // song.mp3 and song (1).mp3 are both taken, so the next free name is song (2).mp3. a.b.flac
    // splits at its last dot and gives a.b (1).flac. noext has no suffix and simply gets " (1)".
    // free.wav is not taken and comes back unchanged. case.wav differs from Case.wav only in case,
    // so it counts as free.
    const std::pair<const char*, const char*> cases[] = {
        {"song.mp3", "song (2).mp3"}, {"a.b.flac", "a.b (1).flac"}, {"noext", "noext (1)"},
        {"free.wav", "free.wav"},      {"case.wav", "case.wav"},      // names are case-sensitive here
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(uniqueDestName(dir.path(), QString::fromUtf8(name)), dir.filePath(QString::fromUtf8(expected)))
            << name;
}

TEST(FileNames, SanitizeAndStem)
{
    // Surrounding spaces are trimmed. Empty or blank input gives an empty result, and so do a
    // leading dot, either kind of slash, and "..". Non-ASCII text with an inner space is kept as
    // it is.
    const std::pair<const char*, const char*> names[] = {
        {"  new  ", "new"}, {"", ""}, {"   ", ""}, {".hidden", ""}, {"a/b", ""}, {"a\\b", ""}, {"..", ""}, {"中文 名", "中文 名"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(sanitizeAudioName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    // Only the last suffix is removed, and only when it is an audio suffix, so notes.txt stays
    // whole.
    EXPECT_EQ(audioStem(" a.flac "), "a");
    EXPECT_EQ(audioStem("a.flac.mp3"), "a.flac");
    EXPECT_EQ(audioStem("notes.txt"), "notes.txt");
    // Suffixes match regardless of case. A suffix with no filter of its own, such as .ogg, falls
    // back to the MP3 filter.
    EXPECT_EQ(saveFilterForAudio("/x/a.WAV"), "WAV (*.wav)");
    EXPECT_EQ(saveFilterForAudio("/x/a.flac"), "FLAC (*.flac)");
    EXPECT_EQ(saveFilterForAudio("/x/a.ogg"), "MP3 (*.mp3)");
}

TEST_F(FileImportTest, AFolderIsImportedFlatWithoutHiddenFilesDuplicatesOrOtherFiles)
{
    const QString src = root_.filePath("incoming");
    copySong("乐库A/春天.mp3", src + "/song.mp3");
    copySong("GroupB/echo.wav", src + "/nested/deeper/x.wav");
    copySong("GroupB/echo.wav", src + "/.hidden/h.wav");
    copySong("GroupB/echo.wav", src + "/.dot.wav");
    copySong("GroupB/echo.wav", src + "/notes.txt");
    // A link back up: walked once.
    ASSERT_TRUE(QFile::link("..", src + "/nested/up"));
    // The target already holds two songs of that name.
    copySong("乐库A/Bravo.flac", groupA_ + "/song.mp3");
    copySong("乐库A/Bravo.flac", groupA_ + "/song (1).mp3");

    // src/song.mp3 and src/nested are passed on their own as well as inside src, yet each file
    // comes back only once. Hidden folders, dot files and non-audio files are skipped, and the up
    // link does not make the walk loop.
    EXPECT_EQ(collectAudioFiles({src, src + "/song.mp3", src + "/nested"}),
              QStringList({src + "/song.mp3", src + "/nested/deeper/x.wav"}));

    // song.mp3 and song (1).mp3 already exist in groupA_, so the copy becomes song (2).mp3. The
    // nested x.wav lands flat as groupA_/x.wav.
    const QStringList imported = ops_->importPaths({src, src + "/song.mp3"});
    EXPECT_EQ(imported, QStringList({groupA_ + "/song (2).mp3", groupA_ + "/x.wav"}));
    // The copy holds the source's bytes.
    QFile a(src + "/song.mp3"), b(groupA_ + "/song (2).mp3");
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_FALSE(QFileInfo::exists(groupA_ + "/h.wav"));
    EXPECT_FALSE(QFileInfo::exists(groupA_ + "/notes.txt"));
    // The copies appear in the list only after the scan has read them, shown by stem without
    // suffix.
    ASSERT_TRUE(rig_->waitForScan());
    ASSERT_TRUE(waitUntil([&] { return shown().contains("song (2)") && shown().contains("x"); }));
    EXPECT_NE(library_.trackByPath(groupA_ + "/x.wav"), nullptr);

    // A file already in the folder is not copied again.
    EXPECT_EQ(ops_->importPaths({groupA_ + "/x.wav"}), QStringList({groupA_ + "/x.wav"}));
    // A renamed duplicate would have been named x (1).wav.
    EXPECT_FALSE(QFileInfo::exists(groupA_ + "/x (1).wav"));
}

TEST_F(FileImportTest, PseudoFoldersRefuseAndOtherFilesAloneDoNothing)
{
    const QString src = root_.filePath("incoming");
    copySong("GroupB/echo.wav", src + "/tune.wav");
    copySong("GroupB/echo.wav", src + "/readme.txt");
    const QStringList before = QDir(groupA_).entryList(QDir::Files);

    // Nothing supported: no message, nothing copied.
    QStringList texts;
    {
        // The script records the text of any message box. It lives in its own scope so it stops
        // watching before texts is checked.
        ModalScript script({boxStep(&texts)});
        EXPECT_TRUE(ops_->importPaths({src + "/readme.txt"}).isEmpty());
    }
    EXPECT_TRUE(texts.isEmpty());

    rig_->browser->selectFolder(kFavoritesFolder);
    {
        ModalScript script({boxStep(&texts)});
        EXPECT_TRUE(ops_->importPaths({src}).isEmpty());
        // done() shows the one scripted box was actually answered.
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(texts, QStringList({"收藏不能导入音频。"}));
    EXPECT_EQ(QDir(groupA_).entryList(QDir::Files), before);
    for (const QString& root : {groupA_, groupB_})
        EXPECT_FALSE(QFileInfo::exists(root + "/tune.wav"));
}

// Root reads every file, so this runs as "nobody": a file it may not read is
// not imported, and the user is told which, as a failed delete is.
TEST_F(FileImportTest, FilesThatCouldNotBeCopiedAreListed)
{
    // When this returns true the test returns at once, and nothing below runs in this process.
    if (rerunWithoutRoot())
        return;
    const QString src = root_.filePath("incoming");
    copySong("GroupB/echo.wav", src + "/readable.wav");
    copySong("GroupB/echo.wav", src + "/locked.wav");
    copySong("GroupB/echo.wav", src + "/也锁着.wav");
    // Only the owner's write bit is left, so the copy cannot read these two files.
    for (const char* name : {"/locked.wav", "/也锁着.wav"})
        ASSERT_TRUE(QFile::setPermissions(src + QString::fromUtf8(name), QFileDevice::WriteOwner));
    selectFolder(groupB_);
    QStringList texts;
    {
        ModalScript script({shotBoxStep(&texts, screenshotDir(), "import_not_copied.png")});
        // Only the readable file comes back. The two others are named in a single box with their
        // count, in the order the test expects below.
        EXPECT_EQ(ops_->importPaths({src}), QStringList({groupB_ + "/readable.wav"}));
        EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(texts, QStringList({QStringLiteral("以下 2 个文件无法导入：\n%1\n%2")
                                      .arg(src + "/locked.wav", src + "/也锁着.wav")}));
    EXPECT_FALSE(QFileInfo::exists(groupB_ + "/locked.wav"));
    EXPECT_TRUE(QFileInfo(groupB_ + "/readable.wav").isFile());
}

} // namespace

#include "ui/window/main_window.h"

#include <QDropEvent>
#include <QMimeData>

namespace {

// Uses a full MainWindow rather than FileOpsFixture, so the drop goes through the window's own
// event handlers.
class WindowDropTest : public LibraryTreeFixture {};

// Files and folders dropped onto the window are copied into the folder shown.
TEST_F(WindowDropTest, ADroppedFolderIsImportedIntoTheFolderShown)
{
    // The settings are written before the window is built. The folder is still selected explicitly
    // once the window is up.
    QSettings().clear();
    QSettings().setValue("library/homePaths", QStringList{groupA_, groupB_});
    QSettings().setValue("library/lastFolder", groupB_);
    const QString src = root_.filePath("dropped");
    ASSERT_TRUE(QDir().mkpath(src + "/inner"));
    ASSERT_TRUE(QFile::copy(path("GroupB/echo.wav"), src + "/inner/tune.wav"));
    ASSERT_TRUE(QFile::copy(path("GroupB/echo.wav"), src + "/readme.txt"));

    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return window.ui().browser.folderView->currentItem() != nullptr; }));
    window.ui().browser.folderView->setCurrentItem(window.browser()->findFolderItem(groupB_));
    ASSERT_EQ(window.browser()->currentFolder(), groupB_);

    // A folder and a text file are dropped together. Only the audio file from inner is imported,
    // flat into groupB_; the text file is not imported, and the source file stays where it was.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(src), QUrl::fromLocalFile(src + "/readme.txt")});
    const QPoint at = window.rect().center();
    // The enter event must be accepted for the window to take the drop that follows.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&window, &drop);

    ASSERT_TRUE(waitUntil([&] { return window.library().trackByPath(groupB_ + "/tune.wav") != nullptr; }));
    EXPECT_TRUE(QFileInfo(src + "/inner/tune.wav").isFile());
    EXPECT_FALSE(QFileInfo::exists(groupB_ + "/readme.txt"));
    EXPECT_FALSE(QFileInfo::exists(groupA_ + "/tune.wav"));
    // Destroyed while shown, its rows listed: nothing may read the library as it goes.
}

} // namespace

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never compares equal to
// real contents.
QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies and moves over an existing file replace it whole or leave it as it was.
TEST(FileNames, CopyAndMoveOverwriteOnlyWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("a.wav", "AAAA");
    write("b.wav", "BB");
    ASSERT_TRUE(QFile::link(dir.filePath("a.wav"), dir.filePath("link.wav")));

    // A source that is gone, the same file, or a second path to it: refused, nothing touched.
    EXPECT_FALSE(copyFileOverwrite(dir.filePath("gone.wav"), dir.filePath("b.wav")));
    EXPECT_FALSE(copyFileOverwrite(dir.filePath("a.wav"), dir.filePath("a.wav")));
    EXPECT_FALSE(copyFileOverwrite(dir.filePath("link.wav"), dir.filePath("a.wav")));
    EXPECT_FALSE(moveFileOverwrite(dir.filePath("a.wav"), dir.filePath("link.wav")));
    EXPECT_EQ(readAll(dir.filePath("a.wav")), "AAAA");
    EXPECT_EQ(readAll(dir.filePath("b.wav")), "BB");

    EXPECT_TRUE(copyFileOverwrite(dir.filePath("a.wav"), dir.filePath("b.wav")));
    EXPECT_EQ(readAll(dir.filePath("b.wav")), "AAAA");
    write("c.wav", "CCC");
    // The move replaces b.wav's bytes and removes c.wav.
    EXPECT_TRUE(moveFileOverwrite(dir.filePath("c.wav"), dir.filePath("b.wav")));
    EXPECT_EQ(readAll(dir.filePath("b.wav")), "CCC");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("c.wav")));
    // No temporary file is left beside the targets.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({"a.wav", "b.wav", "link.wav"}));
}

} // namespace
