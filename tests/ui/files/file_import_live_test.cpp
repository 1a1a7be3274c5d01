#include "files/file_ops_rig.h"
#include "ui/tracks/track_roles.h"

// Importing into an empty queue with a real engine (sound on the private
// PulseAudio server): the first new song starts once the scan has read them.
namespace {

class FileImportLiveTest : public FileOpsFixture {
protected:
    void SetUp() override
    {
        FileOpsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // A double click opens the song, as in the window.
        QObject::connect(rig_->views, &TrackViews::openTrackRequested, transport_,
                         [this](int index, bool autoPlay, bool userPick, bool quiet) {
                             transport_->playIndex(index, autoPlay, userPick, quiet);
                         });
        src_ = root_.filePath("incoming");
        for (const char* name : {"/one.wav", "/two.wav"}) {
            QDir().mkpath(src_);
            ASSERT_TRUE(QFile::copy(path("GroupB/echo.wav"), src_ + QString::fromUtf8(name)));
        }
    }
    void TearDown() override
    {
        rig_->engine->stop();
        FileOpsFixture::TearDown();
    }

    // An empty folder of group B, shown, so the queue is empty.
    void showEmptyFolder(const QString& name)
    {
        const QString folder = groupB_ + u'/' + name;
        ASSERT_TRUE(QDir().mkpath(folder));
        rig_->browser->refreshFolderList();
        selectFolder(folder);
        ASSERT_TRUE(rig_->playlist.isEmpty());
    }

    QString src_;
};

TEST_F(FileImportLiveTest, TheFirstImportedSongStartsWhenTheScanEnds)
{
    showEmptyFolder("空");
    ops_->importPaths({src_});
    ASSERT_TRUE(rig_->waitForScan());
    ASSERT_TRUE(waitUntil([&] { return rig_->engine->isPlaying(); }));
    EXPECT_EQ(rig_->engine->currentPath(), groupB_ + "/空/one.wav");
}

// The user opened another song while the new ones were still being read: that
// song keeps playing when the scan ends.
TEST_F(FileImportLiveTest, ASongStartedDuringTheScanKeepsPlaying)
{
    showEmptyFolder("空");
    ops_->importPaths({src_});
    ASSERT_TRUE(rig_->browser->isScanning()) << "the new songs are read on the scanner's worker";
    rig_->ui.browser.folderView->setCurrentItem(folderItem(groupA_));
    ASSERT_EQ(rig_->browser->currentFolder(), groupA_);
    ASSERT_GE(list()->topLevelItemCount(), 2);
    // Not the first row: that one the import would start.
    QTreeWidgetItem* last = list()->topLevelItem(list()->topLevelItemCount() - 1);
    const QString chosen = last->data(kColumnName, kTrackRolePath).toString();
    // A click on the row, then a double click on it, as a user's hand does.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(last).center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(last).center());
    ASSERT_EQ(rig_->engine->currentPath(), chosen);

    ASSERT_TRUE(rig_->waitForScan());
    ASSERT_TRUE(waitUntil([&] { return rig_->library.trackByPath(groupB_ + "/空/two.wav") != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig_->engine->currentPath(), chosen);
    EXPECT_TRUE(rig_->engine->isPlaying());
}

} // namespace
