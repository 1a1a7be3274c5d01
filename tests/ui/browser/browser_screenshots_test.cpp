#include "ui/browser/library_browser.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/window/main_window.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_views.h"
#include "ui_test_support.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QListWidget>
#include <QSettings>
#include <QStackedWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <map>

namespace {

// The whole window at its default size over a generated library, as a musician
// meets it: list and tile pages in the default and the dark look, saved for
// people to look at.
class BrowserScreenshotsTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        const std::vector<FixtureSong> more = {
            {"乐库A/月亮代表我的心.mp3", 0.5, {{"artist", "邓丽君"}, {"composer", "汤尼"}, {"lyrics-eng", "孙仪"}}},
            {"乐库A/茉莉花 (合唱版).flac", 0.5, {{"ARTIST", "中央民族乐团"}, {"COMPOSER", "何仿"}}},
            {"乐库A/Über den Wellen.ogg", 0.4, {{"ARTIST", "Juventino Rosas"}}},
            {"乐库A/渔舟唱晚.opus", 0.4, {{"artist", "古筝合奏"}, {"composer", "娄树华"}}},
            {"第三组/夜曲.wav", 0.3, {}},
        };
        for (const FixtureSong& s : more)
            ASSERT_TRUE(place(s)) << s.rel;
        third_ = root_.filePath(QStringLiteral("第三组"));
        ASSERT_GT(library_.syncFromHomes({groupA_, groupB_, third_}), 0);

        // Lengths and keys as a real collection has them: some chosen by hand, some only detected.
        const struct {
            const char* rel;
            qint64 ms;
            const char* key;
            bool chosen; // else only detected: the list shows it as an estimate
            bool unsure = false; // a detection that two keys scored close
            const char* other = ""; // the other key an unsure detection names
        } songs[] = {
            {"乐库A/春天.mp3", 263000, "D_major", true},
            {"乐库A/Bravo.flac", 65000, "Bb_major", true},
            {"乐库A/练习/alpha.wav", 3605000, "C_major", true},
            {"乐库A/练习/深处/delta.ogg", 95000, "A_major", false},
            {"乐库A/月亮代表我的心.mp3", 208000, "Eb_major", true},
            {"乐库A/茉莉花 (合唱版).flac", 187000, "F#_major", false, true, "B_major"},
            {"乐库A/Über den Wellen.ogg", 412000, "G_major", false},
            {"乐库A/渔舟唱晚.opus", 301000, "D_major", false},
        };
        for (const auto& s : songs) {
            ASSERT_TRUE(library_.setDurationMs(path(s.rel), s.ms)) << s.rel;
            if (s.chosen)
                ASSERT_TRUE(library_.setUserKey(path(s.rel), QString::fromLatin1(s.key)));
            else
                ASSERT_TRUE(library_.setDetectedKey(path(s.rel), QString::fromLatin1(s.key), s.unsure,
                                                    QString::fromLatin1(s.other)));
        }
        library_.setPlayed(path("乐库A/春天.mp3"), true);
        library_.setFavorite(path("乐库A/Bravo.flac"), true);
        ASSERT_TRUE(library_.save());

        QSettings settings;
        settings.clear();
        settings.setValue("library/homePaths", QStringList{groupA_, groupB_, third_});
        settings.sync();
    }

    void TearDown() override
    {
        QSettings().clear();
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    // Whether what is painted inside r (text, an icon) sits in its middle, as a
    // row's content does once the rows stopped moving.
    static bool paintedInTheMiddle(const QImage& img, const QRect& r)
    {
        const QColor bg = img.pixelColor(img.width() - 3, img.height() - 3);
        int top = -1, bottom = -1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 90) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        return top >= 0 && std::abs((top + bottom) / 2 - r.center().y()) <= 4;
    }

    QString third_;
};

TEST_F(BrowserScreenshotsTest, ListAndTilePagesOfTheWholeWindowInTheDefaultAndDarkLooks)
{
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (LookId look : {LookId::Paper, LookId::Night}) {
        SCOPED_TRACE(lookToId(look).toStdString());
        QSettings().setValue("window/appearance", lookToId(look));
        QSettings().setValue("library/trackTiles", false);
        MainWindow w;
        // The still picture a user sees once a drawer has opened, not a frame of its sliding.
        w.ui().browser.folderView->setAnimated(false);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_EQ(w.size(), QSize(1100, 720));
        ASSERT_EQ(currentLook(), look);
        QTreeWidget* list = w.ui().songs.playlistView;
        ASSERT_TRUE(waitUntil([&] {
            return !w.browser()->isScanning() && list->topLevelItemCount() == 8 &&
                   w.browser()->findFolderItem(root_.filePath("乐库A/练习")) != nullptr;
        }));
        QTreeWidget* tree = w.ui().browser.folderView;
        // The drawer of the shown group folder has opened on screen: two pictures of
        // the tree in a row are the same and the last entry is painted where it now lies.
        QImage before;
        ASSERT_TRUE(waitUntil([&] {
            QTreeWidgetItem* last = tree->topLevelItem(tree->topLevelItemCount() - 1);
            QImage now = tree->viewport()->grab().toImage();
            const bool settled = now == before && paintedInTheMiddle(now, tree->visualItemRect(last));
            before = std::move(now);
            return settled;
        }));
        list->setCurrentItem(list->topLevelItem(1));
        const QImage shot = w.grab().toImage();
        ASSERT_TRUE(shot.save(dir + QStringLiteral("/browser_window_list_%1.png").arg(lookToId(look))));

        // Credits from Ogg comments, as from the other tag formats.
        std::map<QString, QString> credits;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = list->topLevelItem(row);
            credits[item->data(0, Qt::UserRole).toString()] = item->text(kColumnCredits);
        }
        EXPECT_EQ(credits[path("乐库A/Über den Wellen.ogg")], QStringLiteral("Juventino Rosas"));
        EXPECT_EQ(credits[path("乐库A/渔舟唱晚.opus")], QStringLiteral("曲娄树华 · 古筝合奏"));

        // In every row the right-aligned length keeps clear of the credits beside it.
        QHeaderView* header = list->header();
        const int creditsX = header->sectionViewportPosition(3);
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            SCOPED_TRACE(list->topLevelItem(row)->text(0).toStdString());
            const QRect r = list->visualItemRect(list->topLevelItem(row));
            const auto at = [&](int x, int y) { return shot.pixelColor(list->viewport()->mapTo(&w, QPoint(x, y))); };
            const QColor bg = at(r.right() - 4, r.center().y());
            const auto inked = [&](int x) {
                for (int y = r.top() + 3; y < r.bottom() - 2; ++y) {
                    const QColor c = at(x, y);
                    if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 90)
                        return true;
                }
                return false;
            };
            int lastLength = -1;
            for (int x = header->sectionViewportPosition(2); x < creditsX; ++x)
                if (inked(x))
                    lastLength = x;
            int firstCredit = -1;
            for (int x = creditsX; x < r.right() - 4 && firstCredit < 0; ++x)
                if (inked(x))
                    firstCredit = x;
            ASSERT_GE(lastLength, 0);
            ASSERT_GE(firstCredit, 0);
            EXPECT_GE(firstCredit - lastLength, 8);
        }

        w.ui().songs.trackViewGroup->actions().at(1)->trigger();
        ASSERT_EQ(w.ui().songs.trackStack->currentIndex(), 1);
        QListWidget* tiles = w.ui().songs.tileView;
        ASSERT_TRUE(waitUntil([&] { return tiles->count() == 8 && tiles->visualItemRect(tiles->item(7)).isValid(); }));
        ASSERT_TRUE(w.grab().save(dir + QStringLiteral("/browser_window_tiles_%1.png").arg(lookToId(look))));
        w.close();
    }
}

} // namespace
