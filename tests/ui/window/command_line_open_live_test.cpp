#include "audio/audio_engine.h"
#include "ui/browser/library_browser.h"
#include "ui/window/main_window_ui.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class CommandLineOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        fx::Tone t;
        t.seconds = 3;
        tone_ = QString::fromStdString(fx::tone("cli_tone.wav", t));
        ASSERT_FALSE(tone_.isEmpty());
        window_ = std::make_unique<MainWindow>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QString copySong(const QString& rel)
    {
        const QString path = dir_.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(tone_, path));
        return path;
    }
    bool playing(const QString& path)
    {
        return qtt::waitFor([&] {
            return window_->engine()->currentPath() == path && window_->engine()->isPlaying();
        }, 10000);
    }
    QTemporaryDir dir_;
    QString tone_;
    std::unique_ptr<MainWindow> window_;
};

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
    EXPECT_TRUE(qtt::waitFor([&] { return mark->text().contains(QStringLiteral("D")); }, 60000))
        << mark->text().toStdString();
    const LibraryTrack* t = window_->library().trackByPath(song);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->detectedKey, QStringLiteral("D_major"));
    EXPECT_TRUE(t->tuningCents.has_value());
    // Written or not, library.json holds nothing of it.
    window_->library().flush();
    QFile file(window_->library().filePath());
    const QByteArray json = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_FALSE(json.contains(QStringLiteral("D 大调").toUtf8())) << "the song was written to library.json";
}

TEST_F(CommandLineOpenTest, SongUnderAGroupFolderPlaysWithItsFolderAsTheQueue)
{
    const QString first = copySong(QStringLiteral("分组/甲/1.wav"));
    const QString wanted = copySong(QStringLiteral("分组/甲/2.wav"));
    const QString elsewhere = copySong(QStringLiteral("分组/乙/3.wav"));
    ASSERT_TRUE(window_->browser()->addLibraryRoot(dir_.filePath(QStringLiteral("分组"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->browser()->isScanning(); }, 20000));
    window_->openSongPath(wanted);
    ASSERT_TRUE(playing(wanted));
    const QStringList queue = window_->playlist().paths();
    EXPECT_TRUE(queue.contains(first));
    EXPECT_TRUE(queue.contains(wanted));
    EXPECT_FALSE(queue.contains(elsewhere));
    EXPECT_EQ(window_->playlist().currentPath(), wanted);
}

} // namespace
