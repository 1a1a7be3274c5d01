#include "browser/browser_rig.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

#include <QSignalSpy>

// The browser and the song views with a song open in a real engine (sound on the
// private PulseAudio server).
namespace {

class BrowserOpenSongLiveTest : public ShownBrowserFixture {
protected:
    QPoint rowCentre(const QString& name) const
    {
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            if (list()->topLevelItem(i)->text(0) == name)
                return list()->visualItemRect(list()->topLevelItem(i)).center();
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
};

TEST_F(BrowserOpenSongLiveTest, ClearingASearchWithASongOpenReturnsToThatSongsFolder)
{
    rig_->browser->selectFolder(root_.filePath("乐库A/练习"));
    const QString song = path("GroupB/sub/foxtrot.wav");
    ASSERT_TRUE(rig_->engine->openFile(song));

    rig_->ui.browser.searchEdit->setFocus();
    QTest::keyClicks(rig_->ui.browser.searchEdit, "alpha");
    ASSERT_TRUE(waitUntil([&] { return rig_->browser->searchActive(); }));
    rig_->ui.browser.searchEdit->clear();

    EXPECT_EQ(rig_->browser->currentFolder(), root_.filePath("GroupB/sub"));
    EXPECT_EQ(queue(), QStringList({"foxtrot"}));
    ASSERT_NE(list()->currentItem(), nullptr);
    EXPECT_EQ(list()->currentItem()->text(0), "foxtrot");
}

// A click never reloads the open song: a single click leaves it paused, a double
// click asks to resume it where it was.
TEST_F(BrowserOpenSongLiveTest, ADoubleClickOnTheOpenPausedSongResumesItWithoutReopening)
{
    const QString song = path("乐库A/春天.mp3");
    ASSERT_TRUE(rig_->engine->openFile(song));
    rig_->engine->play();
    ASSERT_TRUE(waitUntil([&] { return rig_->engine->positionMs() >= 300; }));
    rig_->engine->pause();
    ASSERT_TRUE(waitUntil([&] { return !rig_->engine->isPlaying(); }));
    const qint64 pausedAt = rig_->engine->positionMs();
    const QStringList queueBefore = queue();

    QSignalSpy open(rig_->views, &TrackViews::openTrackRequested);
    QSignalSpy resume(rig_->views, &TrackViews::resumeRequested);
    rig_->views->setPlayOnSelect(false);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre("春天"));
    EXPECT_EQ(resume.size(), 0);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, rowCentre("春天"));
    EXPECT_EQ(resume.size(), 1); // the transport plays on from the paused position
    EXPECT_EQ(open.size(), 0);
    EXPECT_EQ(rig_->engine->currentPath(), song);
    EXPECT_GE(rig_->engine->positionMs(), pausedAt);
    EXPECT_EQ(queue(), queueBefore);
    rig_->engine->stop();
}

} // namespace
