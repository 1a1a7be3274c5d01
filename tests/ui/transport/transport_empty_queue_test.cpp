// The play button with nothing queued, in the real window: what happens
// depends on what the browser shows.
#include "ui/window/main_window.h"

#include "ui/browser/folder_keys.h"
#include "ui/browser/library_browser.h"
#include "ui_test_support.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

class TransportEmptyQueueTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QDir().mkpath(groupB_ + "/空"));
    }
    // The window as it starts with the folder shown last time: a queue is built
    // from the songs shown, so here it is empty.
    void start(const QString& lastFolder)
    {
        QSettings().clear();
        QSettings().setValue("library/homePaths", QStringList{groupA_, groupB_});
        QSettings().setValue("library/lastFolder", lastFolder);
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(waitUntil([&] { return window_->ui().browser.folderView->currentItem() != nullptr; }));
        // The shots show the caption; while the scan runs it carries its progress.
        ASSERT_TRUE(waitUntil([&] { return !window_->browser()->isScanning(); }, 20000));
        ASSERT_EQ(window_->browser()->currentFolder(), lastFolder);
        ASSERT_TRUE(window_->playlist().isEmpty());
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
        QSettings().clear();
    }

    struct Seen {
        QString kind; // "box" or "picker"
        QString text; // the box's text or the picker's title
    };

    // Presses play and records every modal window that comes of it (a box is
    // closed, a picker cancelled), until the zero-delay work it queued has run.
    std::vector<Seen> pressPlay(const char* shot)
    {
        std::vector<Seen> seen;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w->property("seen").toBool())
                return;
            w->setProperty("seen", true);
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                seen.push_back({QStringLiteral("box"), box->text()});
                QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
                window_->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/%1").arg(QLatin1String(shot)));
                box->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/box_%1").arg(QLatin1String(shot)));
                box->accept();
            } else if (auto* picker = qobject_cast<QFileDialog*>(w)) {
                seen.push_back({QStringLiteral("picker"), picker->windowTitle()});
                picker->reject();
            }
        });
        answer.start(10);
        QTest::mouseClick(window_->ui().controls.playButton, Qt::LeftButton);
        // Posted after whatever the click queued, so it runs after it.
        bool settled = false;
        QTimer::singleShot(0, window_.get(), [&] { settled = true; });
        EXPECT_TRUE(waitUntil([&] { return settled; }));
        return seen;
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(TransportEmptyQueueTest, FavouritesWithoutSongsSaySo)
{
    ASSERT_NO_FATAL_FAILURE(start(kFavoritesFolder));
    const std::vector<Seen> seen = pressPlay("empty_favourites_play.png");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("box"));
    EXPECT_EQ(seen[0].text, QStringLiteral("收藏中没有曲目。"));
}

TEST_F(TransportEmptyQueueTest, ASearchThatFoundNothingDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start(groupB_ + "/空"));
    window_->ui().browser.searchEdit->setFocus();
    QTest::keyClicks(window_->ui().browser.searchEdit, "zzqqx");
    ASSERT_TRUE(waitUntil([&] { return window_->browser()->searchActive(); }));
    ASSERT_TRUE(isSearchResultsFolder(window_->browser()->currentFolder()));
    ASSERT_TRUE(window_->playlist().isEmpty());
    EXPECT_TRUE(pressPlay("empty_search_play.png").empty());
}

TEST_F(TransportEmptyQueueTest, AnEmptyFolderOffersTheFilePicker)
{
    ASSERT_NO_FATAL_FAILURE(start(groupB_ + "/空"));
    const std::vector<Seen> seen = pressPlay("empty_folder_play.png");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, QStringLiteral("picker"));
    EXPECT_EQ(seen[0].text, QStringLiteral("添加音频"));
    EXPECT_TRUE(window_->playlist().isEmpty());
}

} // namespace
