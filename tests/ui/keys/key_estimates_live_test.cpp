#include "audio/audio_engine.h"
#include "files/file_ops_rig.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/looks/look.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <map>

// Keys the detector found but nobody confirmed: shown as estimates ("≈D", or
// "≈D?" when the detector was unsure) in the list, the tiles and the open
// song's header, adopted from the song menu.
// A song is open in a real engine (sound on the private PulseAudio server).
namespace {

class KeyEstimatesLiveTest : public FileOpsFixture {
protected:
    void SetUp() override
    {
        FileOpsFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Wired as the main window wires it; results are handed in as the worker's queued signal delivers them.
        keys_ = new KeyDetectionQueue(rig_->window.get(), library_, rig_->window.get());
        keys_->setEngine(rig_->engine);
        wireKeyQueue(keys_, rig_->views, transport_, rig_->browser, ops_);
    }

    QTreeWidgetItem* row(const QString& name) const
    {
        const int i = int(shown().indexOf(name));
        return i < 0 ? nullptr : list()->topLevelItem(i);
    }

    // The colours painted in a song's key cell as the window shows it.
    QSet<QRgb> keyCellColours(const QString& name) const
    {
        QSet<QRgb> out;
        QTreeWidgetItem* item = row(name);
        if (!item)
            return out;
        const QRect cell = list()->visualRect(list()->model()->index(list()->indexOfTopLevelItem(item), kColumnKey));
        const QImage img = list()->viewport()->grab(cell).toImage();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                out.insert(img.pixel(x, y) | 0xff000000u);
        return out;
    }

    // userKey of each record in library.json as it lies on disk.
    std::map<QString, QString> userKeysOnDisk() const
    {
        std::map<QString, QString> out;
        QFile f(library_.filePath());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("tracks").toArray())
            out[v.toObject().value("path").toString()] = v.toObject().value("userKey").toString();
        return out;
    }

    KeyDetectionQueue* keys_ = nullptr;
};

TEST_F(KeyEstimatesLiveTest, EstimatesShowMutedInListTileAndHeaderAndLateResultsUpdateInPlace)
{
    const QString spring = path("乐库A/春天.mp3");
    const QString bravo = path("乐库A/Bravo.flac");
    library_.setDetectedKey(path("乐库A/练习/alpha.wav"), QStringLiteral("Eb_major"), false);
    // A key chosen by hand wins over what the detector says.
    library_.setDetectedKey(bravo, QStringLiteral("C_major"), false);
    library_.setUserKey(bravo, QStringLiteral("F_major"));
    rig_->views->refreshTrackBrowser();
    ASSERT_EQ(shown(), QStringList({"alpha", "Bravo", "delta", "春天"}));
    ASSERT_TRUE(rig_->engine->openFile(spring));
    transport_->refreshHeader();
    QLabel* header = rig_->ui.wave.subtitleLabel;
    EXPECT_EQ(header->text(), "1=?");
    EXPECT_EQ(row("alpha")->text(kColumnKey), "≈Eb");
    EXPECT_EQ(row("Bravo")->text(kColumnKey), "F");
    EXPECT_EQ(row("春天")->text(kColumnKey), "?");

    // The result for the open song arrives after the list was filled: the same
    // row and the header follow. The detector was unsure between D and A, and
    // both say so.
    QTreeWidgetItem* springRow = row("春天");
    keys_->onKeyDetected(spring, QStringLiteral("D_major"), true, QStringLiteral("A_major"));
    EXPECT_EQ(row("春天"), springRow);
    EXPECT_EQ(springRow->text(kColumnKey), "≈D/A?");
    EXPECT_EQ(springRow->toolTip(kColumnKey), "自动识别，可能不准");
    EXPECT_TRUE(row("alpha")->toolTip(kColumnKey).isEmpty());
    EXPECT_EQ(header->text(), "1=≈D/A?");
    EXPECT_TRUE(header->toolTip().contains("可能不准"));
    transport_->onPitchChanged(2);
    EXPECT_EQ(header->text(), "1=≈D/A?  \u2192  E/B");
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(rig_->window->grab().save(dir + "/key_estimates_list.png"));
    transport_->onPitchChanged(0);
    // A later result for a song with a chosen key changes nothing a user sees.
    keys_->onKeyDetected(bravo, QStringLiteral("A_major"), false);
    EXPECT_EQ(row("Bravo")->text(kColumnKey), "F");
    EXPECT_EQ(library_.trackByPath(bravo)->userKey, "F_major");

    // Estimates in the muted text colour, chosen keys in the text colour.
    const LookSwatch look = lookSwatch(currentLook());
    const QColor text = list()->palette().color(QPalette::Text);
    ASSERT_TRUE(waitUntil([&] { return keyCellColours("春天").contains(look.muted.rgb()); }));
    EXPECT_FALSE(keyCellColours("春天").contains(text.rgb()));
    EXPECT_TRUE(keyCellColours("alpha").contains(look.muted.rgb()));
    const QSet<QRgb> chosen = keyCellColours("Bravo");
    EXPECT_TRUE(chosen.contains(text.rgb()) || chosen.contains(look.ink.rgb()));
    EXPECT_FALSE(keyCellColours("Bravo").contains(look.muted.rgb()));

    // The tiles carry the same labels.
    rig_->views->applyTrackViewMode(true);
    QListWidget* tiles = rig_->ui.songs.tileView;
    std::map<QString, QString> tileKeys;
    for (int i = 0; i < tiles->count(); ++i)
        tileKeys[tiles->item(i)->data(kTrackRoleName).toString()] = tiles->item(i)->data(kTrackRoleKey).toString();
    EXPECT_EQ(tileKeys["春天"], "≈D/A?");
    EXPECT_EQ(tileKeys["alpha"], "≈Eb");
    EXPECT_EQ(tileKeys["Bravo"], "F");
    ASSERT_TRUE(waitUntil([&] { return tiles->visualItemRect(tiles->item(3)).isValid(); }));
    ASSERT_TRUE(rig_->window->grab().save(dir + "/key_estimates_tiles.png"));
}

TEST_F(KeyEstimatesLiveTest, AdoptingForThreeSelectedSongsWritesTheirKeysAndSearchFindsEstimates)
{
    const QString alpha = path("乐库A/练习/alpha.wav");
    const QString delta = path("乐库A/练习/深处/delta.ogg");
    const QString spring = path("乐库A/春天.mp3");
    const QString bravo = path("乐库A/Bravo.flac");
    library_.setDetectedKey(alpha, QStringLiteral("Eb_major"), false);
    library_.setDetectedKey(delta, QStringLiteral("A_major"), true);
    library_.setDetectedKey(spring, QStringLiteral("D_major"), false);
    library_.setDetectedKey(bravo, QStringLiteral("C_major"), false);
    library_.setUserKey(bravo, QStringLiteral("F_major"));
    rig_->browser->markSearchIndexDirty();
    rig_->views->refreshTrackBrowser();

    // Search by key finds an estimate as it finds a chosen key.
    rig_->ui.browser.searchEdit->setFocus();
    // "≈" as an input method delivers it: a key event carrying the text.
    QTest::sendKeyEvent(QTest::Click, rig_->ui.browser.searchEdit, Qt::Key_unknown, QStringLiteral("≈"), Qt::NoModifier);
    QTest::keyClicks(rig_->ui.browser.searchEdit, QStringLiteral("Eb"));
    ASSERT_TRUE(waitUntil([&] { return rig_->browser->searchActive() && shown() == QStringList({"alpha"}); }))
        << shown().join(u',').toStdString();
    rig_->ui.browser.searchEdit->clear();
    ASSERT_TRUE(waitUntil([&] { return shown() == QStringList({"alpha", "Bravo", "delta", "春天"}); }));

    // The menu of a song with a chosen key has nothing to adopt.
    EXPECT_FALSE(rightClickRow("Bravo", QString()).entries.contains("采用识别结果"));

    ASSERT_TRUE(rig_->engine->openFile(spring));
    transport_->refreshHeader();
    EXPECT_EQ(rig_->ui.wave.subtitleLabel->text(), "1=≈D");
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCenter("alpha"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter("delta"));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::ControlModifier, rowCenter("春天"));
    ASSERT_EQ(rig_->views->selectedTrackPaths().size(), 3);
    const MenuSeen seen = rightClickRow("delta", "采用识别结果", "song_context_menu_adopt.png");
    ASSERT_TRUE(seen.entries.contains("采用识别结果"));

    const std::map<QString, QString> expected = {
        {alpha, "Eb_major"}, {delta, "A_major"}, {spring, "D_major"}, {bravo, "F_major"}};
    ASSERT_TRUE(waitUntil([&] {
        const auto disk = userKeysOnDisk();
        for (const auto& [p, key] : expected)
            if (disk.count(p) == 0 || disk.at(p) != key)
                return false;
        return true;
    })) << "library.json does not hold the adopted keys";
    EXPECT_EQ(row("alpha")->text(kColumnKey), "Eb");
    EXPECT_EQ(row("delta")->text(kColumnKey), "A");
    EXPECT_EQ(row("春天")->text(kColumnKey), "D");
    EXPECT_EQ(row("Bravo")->text(kColumnKey), "F");
    EXPECT_FALSE(row("delta")->data(kColumnKey, kTrackRoleEstimate).toBool());
    EXPECT_EQ(rig_->ui.wave.subtitleLabel->text(), "1=D");
    // Nothing is left to adopt.
    EXPECT_FALSE(rightClickRow("delta", QString()).entries.contains("采用识别结果"));
}

TEST_F(KeyEstimatesLiveTest, TheKeyColumnWidensForResultsThatArriveWhileTheWindowIsShown)
{
    // Results come in one by one after the list was filled and laid out: a
    // cell must not end up elided ("≈…") because its column was fitted to
    // the shorter labels before it.
    rig_->window->resize(1100, 720);
    rig_->window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig_->window.get()));
    library_.setDetectedKey(path("乐库A/练习/alpha.wav"), QStringLiteral("Eb_major"), false);
    rig_->views->refreshTrackBrowser();
    QCoreApplication::processEvents();
    QHeaderView* header = list()->header();
    const int before = header->sectionSize(kColumnKey);
    const char* names[] = {"乐库A/春天.mp3", "乐库A/Bravo.flac", "乐库A/练习/深处/delta.ogg"};
    for (const char* name : names)
        keys_->onKeyDetected(path(name), QStringLiteral("F#_major"), true, QStringLiteral("C#_major"));
    ASSERT_EQ(row("春天")->text(kColumnKey), "≈F#/C#?");
    int needed = 0;
    for (int i = 0; i < list()->topLevelItemCount(); ++i)
        needed = std::max(needed, list()->sizeHintForIndex(list()->model()->index(i, kColumnKey)).width());
    EXPECT_GT(needed, before);
    EXPECT_TRUE(waitUntil([&] { return header->sectionSize(kColumnKey) >= needed; }, 15000))
        << header->sectionSize(kColumnKey) << " < " << needed;
    ASSERT_TRUE(rig_->window->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR) + "/key_estimates_late_results.png"));
    rig_->window->hide();
}

} // namespace
