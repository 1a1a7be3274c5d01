// Songs whose files cannot be played, met the way a musician meets them: in
// continuous play, with the next button, in a group folder, and a file cut
// short that plays far less than its header says. Nothing may stop the music
// with a box; the list shows what is wrong with each song.
#include "ui/window/main_window.h"

#include "audio/audio_engine.h"
#include "fixtures.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/common/transient_notice.h"
#include "ui/browser/library_browser.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_views.h"
#include "ui/transport/transport_controller.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Generates a tone fixture with the given length and pitch and returns its path as a QString.
QString tone(const std::string& name, double seconds, double freq = 440)
{
    fx::Tone t;
    t.seconds = seconds;
    t.freq = freq;
    return QString::fromStdString(fx::tone(name, t));
}

// Runs a real main window against a sound server. Any modal box is counted and closed by a
// ModalCanceller, and every test checks that the count stays at zero. TearDown closes the window
// and removes the home-path settings from the default QSettings, so that one test's library homes
// do not reach the next.
class BrokenSongsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        // Needs a PulseAudio server; without one, the test fails here instead of playing nothing.
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_TRUE(dir_.isValid());
        // A box that would wait for a user: counted and closed, so an old build fails instead of hanging.
        connect();
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
        // Both keys are removed, the list form and the single path, so the next test starts with
        // no library homes.
        QSettings().remove(QStringLiteral("library/homePaths"));
        QSettings().remove(QStringLiteral("library/homePath"));
    }
    void connect() { boxes_ = std::make_unique<qtt::ModalCanceller>(); }

    void openWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Copies a generated file into the temporary directory, making its folders first. An existing
    // file is removed beforehand because QFile::copy does not overwrite.
    QString place(const QString& src, const QString& name)
    {
        const QString dst = dir_.filePath(name);
        QDir().mkpath(QFileInfo(dst).path());
        // The copy would fail if a file of this name were already there.
        QFile::remove(dst);
        EXPECT_TRUE(QFile::copy(src, dst)) << name.toStdString();
        return dst;
    }
    // Writes the bytes as a new file; an empty array gives a zero-length file. The QFile
    // destructor closes it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString dst = dir_.filePath(name);
        QDir().mkpath(QFileInfo(dst).path());
        QFile f(dst);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dst;
    }

    // The queue shown in the list, as after a double-click in a folder.
    void queue(const QStringList& paths, PlayMode mode)
    {
        // The songs are added to the library, the play mode is set, the queue is replaced, and
        // then the list is rebuilt from it.
        window_->library().addTracks(paths);
        window_->playlist().setMode(mode);
        window_->playlist().replacePaths(paths);
        window_->trackViews()->refreshPlaylistWidget();
    }

    // Finds the playlist view's row whose path role matches; it returns null when the song is not
    // listed.
    QTreeWidgetItem* row(const QString& path) const
    {
        QTreeWidget* list = window_->ui().songs.playlistView;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->data(kColumnName, kTrackRolePath).toString() == path)
                return list->topLevelItem(i);
        }
        return nullptr;
    }

    // Waits up to ms (20 s by default) until the engine's current song is this path and it is
    // playing.
    bool playing(const QString& path, int ms = 20000)
    {
        return qtt::waitFor([&] { return engine().currentPath() == path && engine().isPlaying(); }, ms);
    }
    // Returns an empty string when the notice is hidden or absent, so a non-empty result means a
    // notice is on screen.
    QString noticeShown() const
    {
        TransientNotice* n = window_->notice();
        return n && n->isVisible() ? n->text() : QString();
    }

    AudioEngine& engine() { return *window_->engine(); }
    TransportController& transport() { return *window_->transport(); }

    QTemporaryDir dir_;
    std::unique_ptr<qtt::ModalCanceller> boxes_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(BrokenSongsLive, ContinuousPlaySkipsWhatCannotBeOpenedAndStopsOnlyWhenNothingCan)
{
    openWindow();
    const QString first = place(tone("broken_first.wav", 1.0, 440), QStringLiteral("一/first.wav"));
    const QString empty = write(QStringLiteral("一/空的.mp3"), {});
    const QString junk = write(QStringLiteral("一/junk.mp3"), "no mpeg data here, only words");
    const QString last = place(tone("broken_last.wav", 4.0, 660), QStringLiteral("一/last.wav"));

    // playsOn tells whether play must reach the last song; notice is the exact text expected
    // afterwards.
    struct Case {
        const char* what;
        QStringList queue;
        bool playsOn;
        const char* notice;
    } cases[] = {
        {"two broken songs in the middle", {first, empty, junk, last}, true, "2 首歌曲无法播放，已跳过"},
        {"only broken songs after the first", {first, empty, junk}, false, "2 首歌曲无法播放，播放已停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window_->notice()->hide(); // the last case's notice may still be up
        queue(c.queue, PlayMode::Sequential);
        // Starts at the first song, which plays; the broken songs come after it.
        ASSERT_TRUE(transport().playIndex(0, true, true, true));
        if (c.playsOn) {
            EXPECT_TRUE(playing(last)) << "continuous play stopped at a broken file";
        } else {
            // With nothing playable left, the test waits for the notice instead of waiting for
            // playback.
            ASSERT_TRUE(qtt::waitFor([&] { return !noticeShown().isEmpty(); }, 20000));
            EXPECT_FALSE(engine().isPlaying());
            // The tick timer must stop too, so the position is no longer advanced.
            EXPECT_FALSE(window_->ui().controls.tick->isActive());
        }
        EXPECT_EQ(noticeShown(), QString::fromUtf8(c.notice));
        // A box would stop the music until someone answered it; the canceller counts every one it
        // closed.
        EXPECT_EQ(boxes_->cancelled(), 0) << "a box stopped the music";
        // Both broken songs read as unplayable in the list, greyed, with the reason at hand.
        for (const QString& bad : {empty, junk}) {
            QTreeWidgetItem* r = row(bad);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->text(kColumnDuration), QStringLiteral("无法播放")) << bad.toStdString();
            EXPECT_EQ(r->data(kColumnName, Qt::ForegroundRole).value<QColor>(), kMissingTrackGrey);
            EXPECT_TRUE(r->toolTip(kColumnName).startsWith(QStringLiteral("无法播放"))) << bad.toStdString();
        }
        // The good first song keeps a real duration instead of the unplayable mark.
        EXPECT_NE(row(first)->text(kColumnDuration), QStringLiteral("无法播放"));
        // Stops play, so that the next case starts from a stopped engine.
        transport().onStop();
    }
}

TEST_F(BrokenSongsLive, TheNextButtonStepsOverABrokenSong)
{
    openWindow();
    const QString a = place(tone("broken_next_a.wav", 6.0, 440), QStringLiteral("next/a.wav"));
    const QString empty = write(QStringLiteral("next/empty.mp3"), {});
    const QString b = place(tone("broken_next_b.wav", 6.0, 550), QStringLiteral("next/b.wav"));
    // RepeatAll, so the prev button can step backwards from a.
    queue({a, empty, b}, PlayMode::RepeatAll);
    ASSERT_TRUE(transport().playIndex(0, true, true, true));
    ASSERT_TRUE(playing(a));
    QTest::mouseClick(window_->ui().controls.nextButton, Qt::LeftButton);
    EXPECT_TRUE(playing(b));
    // The notice names the skipped song by its display name, without the extension.
    EXPECT_EQ(noticeShown(), QStringLiteral("无法播放「empty」，已跳过"));
    // Back again: the broken song is stepped over the other way too.
    QTest::mouseClick(window_->ui().controls.prevButton, Qt::LeftButton);
    EXPECT_TRUE(playing(a));
    EXPECT_EQ(boxes_->cancelled(), 0);
}

TEST_F(BrokenSongsLive, AnEmptyFileInAGroupFolderIsNotListedAsASongOfUnknownLength)
{
    const QString group = dir_.filePath(QStringLiteral("分组"));
    const QString good = place(tone("broken_group_good.wav", 1.5), QStringLiteral("分组/好的.wav"));
    const QString empty = write(QStringLiteral("分组/空的.mp3"), {});
    // The home path is set before the window opens, so the browser lists this group.
    QSettings().setValue(QStringLiteral("library/homePaths"), QStringList{group});
    openWindow();
    window_->browser()->selectFolder(group);
    window_->browser()->applyCurrentFilter(false);
    // Waits until the scan is done and both rows are present before the duration is checked.
    ASSERT_TRUE(qtt::waitFor([&] { return row(good) && row(empty) && !window_->browser()->isScanning(); }, 20000));
    ASSERT_TRUE(qtt::waitFor([&] { return row(empty)->text(kColumnDuration) == QStringLiteral("无法播放"); }, 10000))
        << row(empty)->text(kColumnDuration).toStdString();
    // A 1.5 s tone shows as 00:01, because seconds are truncated.
    EXPECT_EQ(row(good)->text(kColumnDuration), QStringLiteral("00:01"));
    EXPECT_EQ(row(empty)->data(kColumnName, Qt::ForegroundRole).value<QColor>(), kMissingTrackGrey);
}

TEST_F(BrokenSongsLive, AFileCutShortGetsItsRealLengthAndIsShownDamaged)
{
    openWindow();
    fx::Tone t;
    t.seconds = 20;
    t.bitrateKbps = 192;
    // At 192 kbps, the 40000 bytes kept below hold about 40000 × 8 / 192000 ≈ 1.7 s of sound. That
    // is why the real length is expected between 1 s and 3 s.
    const std::string whole = fx::tone("broken_whole.mp3", t);
    ASSERT_FALSE(whole.empty());
    // The first 40 kB of a 20 s song: its header still says 20 s.
    const QString cut = place(QString::fromStdString(fx::truncated("broken_cut.mp3", whole, 40000)),
                              QStringLiteral("cut/截断.mp3"));
    const QString next = place(tone("broken_after_cut.wav", 5.0, 550), QStringLiteral("cut/next.wav"));
    queue({cut, next}, PlayMode::Sequential);
    const LibraryTrack* listed = window_->library().trackByPath(cut);
    ASSERT_NE(listed, nullptr);
    // The library first takes its length from the header, well over 15 s, even though the file is
    // cut.
    ASSERT_GT(listed->durationMs, 15000) << "the fixture's header no longer overstates its length";

    // Opened and left at its start: the waveform's decode finds the end already.
    ASSERT_TRUE(transport().playIndex(0, false, true, true));
    // Opened without playing, the waveform decode alone finds that the file is truncated and
    // shortens its length.
    ASSERT_TRUE(qtt::waitFor([&] { return window_->library().songFault(cut) == SongFault::Truncated; }, 20000))
        << "the waveform's decode did not find the end";
    EXPECT_LT(window_->library().trackByPath(cut)->durationMs, 3000);
    EXPECT_TRUE(noticeShown().contains(QStringLiteral("文件不完整"))) << noticeShown().toStdString();

    // Played through, it moves on, its length now the one playback reached.
    ASSERT_TRUE(transport().playIndex(0, true, true, true));
    // Played through, the cut song ends early and play moves on to the next song.
    ASSERT_TRUE(playing(next));
    const qint64 real = window_->library().trackByPath(cut)->durationMs;
    EXPECT_GT(real, 1000);
    EXPECT_LT(real, 3000);
    QTreeWidgetItem* r = row(cut);
    ASSERT_NE(r, nullptr);
    // Builds "00:0" plus whole seconds. This works only for lengths under 10 s, which the check
    // below 3000 ms ensures.
    EXPECT_EQ(r->text(kColumnDuration), QStringLiteral("00:0%1").arg(real / 1000));
    EXPECT_EQ(r->data(kColumnDuration, Qt::ForegroundRole).value<QColor>(), kDamagedTrackColor);
    EXPECT_TRUE(r->toolTip(kColumnName).startsWith(QStringLiteral("文件已损坏"))) << r->toolTip(0).toStdString();
    EXPECT_EQ(boxes_->cancelled(), 0);

    // Opened again, the header's 20 s does not come back.
    ASSERT_TRUE(transport().playIndex(0, false, true, true));
    // Reopening must not bring back the header's 20 s or clear the fault.
    EXPECT_EQ(window_->library().trackByPath(cut)->durationMs, real);
    EXPECT_EQ(window_->library().songFault(cut), SongFault::Truncated);

    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    // Shows a notice in the form the window uses, so the screenshot has it on screen next to the
    // damaged row.
    window_->notice()->showNotice(QStringLiteral("「截断」文件不完整，只能播放到 %1").arg(r->text(kColumnDuration)));
    EXPECT_TRUE(window_->grab().toImage().save(dir + QStringLiteral("/window_damaged_songs.png")));
}

} // namespace
