/*
 * Live tests of MainWindow::openSongPath, the call a song named on the command line goes through,
 * run against a real window and audio engine. For each test the fixture generates a three-second
 * tone and shows a fresh window, and copySong places copies of the tone under a temporary
 * directory with non-ASCII names. Each test then opens one song and checks what the engine plays,
 * what the queue holds, what the labels show and what the library records. The playing helper
 * polls for up to ten seconds, so every check after it assumes playback has begun. Group folders
 * are added through the browser, and the tests wait for the scan to end before opening a song.
 */
#include "audio/audio_engine.h"
#include "library/native_names.h"
#include "ui/browser/library_browser.h"
#include "ui/tracks/track_roles.h"
#include "ui/window/main_window_ui.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

class CommandLineOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shared test helper, called before any widget in this fixture is built, as every fixture
        // in these files does.
        qtt::app();
        // A three-second tone; fx::tone returns the generated file's path, and an empty path stops
        // the test before a window exists.
        fx::Tone t;
        t.seconds = 3;
        tone_ = QString::fromStdString(fx::tone("cli_tone.wav", t));
        ASSERT_FALSE(tone_.isEmpty());
        // A new window for each test, destroyed by the unique_ptr at teardown, so no queue or
        // library state carries over between tests.
        window_ = std::make_unique<MainWindow>();
        window_->show();
        // Labels and engine state are read only after the window is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Parent folders are created first because QFile::copy does not create them. QFile::copy also
    // refuses to overwrite, so copying to the same rel twice records a failure but still returns
    // the path.
    QString copySong(const QString& rel)
    {
        const QString path = dir_.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(tone_, path));
        return path;
    }
    // True once the engine reports this exact path as current and playing. Another song playing,
    // or this song loaded but stopped, keeps it polling until the 10000 ms limit.
    bool playing(const QString& path)
    {
        return qtt::waitFor([&] {
            return window_->engine()->currentPath() == path && window_->engine()->isPlaying();
        }, 10000);
    }
    // Removed with everything under it when the fixture is destroyed, so each test starts from an
    // empty folder.
    QTemporaryDir dir_;
    QString tone_;
    std::unique_ptr<MainWindow> window_;
};

// The song is under no group folder. The test expects it to become the only queue entry, to get a
// library record, and to replace the empty-window title.
TEST_F(CommandLineOpenTest, SongOutsideTheGroupFoldersJoinsTheLibraryAndPlaysAlone)
{
    const QString song = copySong(QStringLiteral("外部/一首 歌.wav"));
    window_->openSongPath(song);
    ASSERT_TRUE(playing(song));
    EXPECT_EQ(window_->playlist().paths(), QStringList{song});
    EXPECT_NE(window_->library().trackByPath(song), nullptr);
    EXPECT_NE(window_->ui().wave.titleLabel->text(), QStringLiteral("未打开文件"));
}

TEST_F(CommandLineOpenTest, SongOutsideTheLibraryGetsItsKeyForThisRunWithoutAWordInLibraryJson)
{
    // A chord progression in D major with 1.5 s per chord; the source file is made first and then
    // copied under a name with a space and non-ASCII text.
    fx::Progression d;
    d.tonic = 2; // D major
    d.secondsPerChord = 1.5;
    const QString src = QString::fromStdString(fx::progression("cli_d_major.flac", d));
    ASSERT_FALSE(src.isEmpty());
    const QString song = dir_.filePath(QStringLiteral("外部/D 大调.flac"));
    QDir().mkpath(QFileInfo(song).path());
    ASSERT_TRUE(QFile::copy(src, song));
    window_->openSongPath(song);
    ASSERT_TRUE(playing(song));
    // The key mark names the estimate instead of "1=?".
    const QLabel* mark = window_->ui().wave.subtitleLabel;
    // Key estimation can finish well after playback starts, so this waits up to 60 s and prints
    // the label text if it times out.
    EXPECT_TRUE(qtt::waitFor([&] { return mark->text().contains(QStringLiteral("D")); }, 60000))
        << mark->text().toStdString();
    const LibraryTrack* t = window_->library().trackByPath(song);
    ASSERT_NE(t, nullptr);
    // The estimate and a tuning offset live on the in-memory record for this run.
    EXPECT_EQ(t->detectedKey, QStringLiteral("D_major"));
    EXPECT_TRUE(t->tuningCents.has_value());
    // Written or not, library.json holds nothing of it.
    window_->library().flush();
    QFile file(window_->library().filePath());
    const QByteArray json = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // Searches the raw bytes for the UTF-8 form of the song's base name.
    EXPECT_FALSE(json.contains(QStringLiteral("D 大调").toUtf8())) << "the song was written to library.json";
}

TEST_F(CommandLineOpenTest, SongUnderAGroupFolderPlaysWithItsFolderAsTheQueue)
{
    // Two songs in folder 甲 and one in its sibling 乙, all under 分组, which becomes the root below.
    const QString first = copySong(QStringLiteral("分组/甲/1.wav"));
    const QString wanted = copySong(QStringLiteral("分组/甲/2.wav"));
    const QString elsewhere = copySong(QStringLiteral("分组/乙/3.wav"));
    // The root is added after the files exist so that the scan finds all three.
    ASSERT_TRUE(window_->browser()->addLibraryRoot(dir_.filePath(QStringLiteral("分组"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->browser()->isScanning(); }, 20000));
    window_->openSongPath(wanted);
    ASSERT_TRUE(playing(wanted));
    // The expected queue is folder 甲 only: 1 and 2 are in, 3 is out, and the current entry is the
    // opened song rather than the folder's first.
    const QStringList queue = window_->playlist().paths();
    EXPECT_TRUE(queue.contains(first));
    EXPECT_TRUE(queue.contains(wanted));
    EXPECT_FALSE(queue.contains(elsewhere));
    EXPECT_EQ(window_->playlist().currentPath(), wanted);
}

// A song named in GBK bytes (from an old Windows disk) among five others: the
// folder shows six songs with a readable name, and the song opens, plays and
// keeps its record.
TEST_F(CommandLineOpenTest, SongWhoseNameIsNotUtf8IsListedAndPlays)
{
    for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"})
        copySong(QStringLiteral("分组/") + QString::fromLatin1(name));
    // Raw bytes are appended to the encoded folder path and never pass through QString, so the
    // name on disk stays exactly those bytes.
    const QByteArray gbk = QFile::encodeName(dir_.filePath(QStringLiteral("分组/"))) + "\xb8\xe8\xc7\xfa.wav";
    // ::link takes a byte path directly. The file is a hard link to the tone, so it has the same
    // audio and length as the copies.
    ASSERT_EQ(::link(QFile::encodeName(tone_).constData(), gbk.constData()), 0);
    // The QString form of the native name. It is used for the open call and for every later path
    // comparison.
    const QString song = pathFromNative(gbk);

    const QString group = dir_.filePath(QStringLiteral("分组"));
    ASSERT_TRUE(window_->browser()->addLibraryRoot(group));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->browser()->isScanning(); }, 20000));
    window_->browser()->selectFolder(group);
    // The caption expects six songs: the five copies plus the linked file.
    const QLabel* count = window_->ui().songs.trackCaptionCount;
    ASSERT_TRUE(qtt::waitFor([&] { return count->text() == QStringLiteral("6 首"); }, 10000)) << count->text().toStdString();
    QStringList names;
    const QTreeWidget* list = window_->ui().songs.playlistView;
    // Gathers the name column of every row so a failure prints all the names joined with '|'.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(kColumnName);
    EXPECT_TRUE(names.contains(QStringLiteral("歌曲"))) << names.join(u'|').toStdString();

    window_->openSongPath(song);
    ASSERT_TRUE(playing(song));
    // The title shows the readable name with its extension.
    EXPECT_EQ(window_->ui().wave.titleLabel->text(), QStringLiteral("歌曲.wav"));
    ASSERT_NE(window_->library().trackByPath(song), nullptr);
    // A length above 2900 ms for the three-second tone shows that the record was read from the
    // actual file.
    EXPECT_GT(window_->library().trackByPath(song)->durationMs, 2900);
}

} // namespace
