/*
 * End-to-end tests that start the built program as a separate process on its own X server, with
 * XDG config, data and runtime directories inside the fixture's temporary root. Each start is read
 * through Report key/value snapshots and driven by clicks at the rectangles those reports give.
 * SetUp saves the fixture's library and writes the two group folders into the preference store
 * before any start. A test either changes settings by clicking, quits through the close button and
 * starts again, or seeds the store with values and checks what the start shows and what is written
 * back on quit.
 */
#include "player/play_mode.h"
#include "program_rig.h"
#include "ui/looks/look.h"
#include "ui_test_support.h"

#include <QSettings>

#include <memory>

// The real program started twice against one preference store, on an X server
// of its own and driven with real pointer input (xdotool): what the first start
// was left with is what the second start shows. The program describes itself
// on request (SORVANE_STATE_REPORT, see src/main/state_report.h).
namespace {

using rig::dump;
using rig::Program;
using rig::Report;
using rig::XServer;

class PreferencesRestartTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        // Saved to disk first so that the separate process can read the library.
        ASSERT_TRUE(library_.save());
        ASSERT_FALSE(x_.display().isEmpty()) << "Xvfb did not start";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath("config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath("data"));
        // The single-instance socket of these starts, apart from any other program.
        ASSERT_TRUE(QDir().mkpath(root_.filePath("run")));
        // Owner-only permissions, which the XDG base directory specification asks of a runtime
        // directory.
        QFile::setPermissions(root_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath("run"));
        // Both group folders are written and synced before any start reads the store.
        QSettings s(storePath(), QSettings::IniFormat);
        s.setValue("library/homePaths", QStringList{groupA_, groupB_});
        s.sync();
    }

    // The store the program reads: the default location under XDG_CONFIG_HOME.
    QString storePath() const
    {
        return root_.filePath(
            QStringLiteral("config/%1/%2.conf").arg(AppIdentity::kOrganization, AppIdentity::kApplication));
    }
    // A fresh QSettings on each call, so values the program wrote before exiting are read from the
    // file.
    QVariant stored(const char* key) const { return QSettings(storePath(), QSettings::IniFormat).value(key); }

    std::unique_ptr<Program> start()
    {
        // started() is only expected, not asserted, so a failed start shows up later as a wait
        // that never succeeds.
        auto p = std::make_unique<Program>(x_.display(), env_);
        EXPECT_TRUE(p->started());
        return p;
    }

    static bool shown(const Report& r)
    {
        // Ready for a test when the window is exposed, the close button has a rectangle to click,
        // and a folder is selected.
        return r.value("exposed") == "1" && r.contains("rect:closeButton") && !r.value("folder").isEmpty();
    }

    // A normal quit: the window's own close button.
    void quit(Program& p, const Report& r)
    {
        // An assertion here returns only from this helper, so a failed click or exit still lets
        // the caller continue.
        ASSERT_TRUE(p.click(r, "closeButton"));
        ASSERT_TRUE(p.waitForExit());
    }

    XServer x_;
    QProcessEnvironment env_;
};

TEST_F(PreferencesRestartTest, WhatTheFirstStartWasLeftWithTheSecondStartShows)
{
    const QString song = path("GroupB/sub/foxtrot.wav");
    const QString sub = root_.filePath("GroupB/sub");
    Report before;
    {
        auto p = start();
        Report r = p->waitFor(shown);
        ASSERT_TRUE(shown(r)) << dump(r).toStdString();
        // The defaults of a first start: volume 80, waveform shown, paper look.
        ASSERT_EQ(r["volume"], "80");
        ASSERT_EQ(r["waveform"], "1");
        ASSERT_EQ(r["look"], "paper");

        ASSERT_TRUE(p->click(r, "waveToggle"));
        r = p->waitFor([](const Report& r) { return r["waveform"] == "0"; });
        ASSERT_EQ(r["waveform"], "0");

        ASSERT_TRUE(p->click(r, "volumeSlider", 2, 5)); // the wheel, two notches down
        r = p->waitFor([](const Report& r) { return r["volume"].toInt() < 80; });
        ASSERT_LT(r["volume"].toInt(), 80);

        ASSERT_TRUE(p->click(r, "pitchUp"));
        r = p->waitFor([](const Report& r) { return r["semitones"] == "1"; });
        ASSERT_EQ(r["semitones"], "1");

        // The key of the Night entry in the look menu; its rectangle is reported only after
        // lookButton opens the menu.
        const QString night = QStringLiteral("menu:") + lookTitle(LookId::Night);
        ASSERT_TRUE(p->click(r, "lookButton"));
        r = p->waitFor([&](const Report& r) { return r.contains("rect:" + night); });
        ASSERT_TRUE(p->click(r, night)) << dump(r).toStdString();
        r = p->waitFor([](const Report& r) { return r["look"] == "night"; });
        ASSERT_EQ(r["look"], "night");

        // Expanding GroupB brings its sub folder into the report.
        ASSERT_TRUE(p->click(r, "folder:GroupB"));
        r = p->waitFor([](const Report& r) { return r.contains("rect:folder:sub"); });
        ASSERT_TRUE(p->click(r, "folder:sub")) << dump(r).toStdString();
        r = p->waitFor([&](const Report& r) { return r["folder"] == sub && r.contains("rect:row:foxtrot"); });
        ASSERT_EQ(r["folder"], sub);
        // Opens foxtrot, then waits until the report names it as the song.
        ASSERT_TRUE(p->click(r, "row:foxtrot", 2));
        r = p->waitFor([&](const Report& r) { return r["song"] == song; });
        ASSERT_EQ(r["song"], song);

        // The length column, twice: longest first.
        ASSERT_TRUE(p->click(r, "header:2"));
        r = p->waitFor([](const Report& r) { return r["sortColumn"] == "2"; });
        // Apart from the first click's place, as a hand's second click is: not a double click.
        ASSERT_TRUE(p->click(r, "header:2", 1, 1, 20));
        // This report is what the second start must reproduce; sortOrder 1 is Qt::DescendingOrder.
        before = p->waitFor([](const Report& r) { return r["sortColumn"] == "2" && r["sortOrder"] == "1"; });
        ASSERT_EQ(before["sortOrder"], "1");
        quit(*p, before);
    }

    auto p = start();
    // Waits for the restored song too, since it can be reported after the window is first shown.
    const Report after = p->waitFor([&](const Report& r) { return shown(r) && r["song"] == song; });
    // SCOPED_TRACE names the key of any mismatch.
    for (const char* key : {"volume", "muted", "semitones", "cents", "mode", "look", "waveform", "folder", "song",
                            "sortColumn", "sortOrder", "tiles", "header"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(after.value(key), before.value(key));
    }
    EXPECT_EQ(after["playing"], "0"); // loaded, not played
    // The five column titles joined with '|', in their shown order.
    EXPECT_EQ(after["header"], QStringLiteral("曲名|音调|时长|作者|练习"));
    quit(*p, after);
}

TEST_F(PreferencesRestartTest, TheLastFolderAndSongComeBackLoadedAndStopped)
{
    // What is written to the store, and what the start is then expected to show and open.
    struct Case {
        const char* why;
        QString folder, song;       // as stored
        QString shownFolder, open;  // as the start shows them
    };
    const Case cases[] = {
        {"a folder relative to the first group folder", "练习", path("乐库A/练习/alpha.wav"),
         root_.filePath("乐库A/练习"), path("乐库A/练习/alpha.wav")},
        {"a song that is gone keeps its folder", groupB_, path("GroupB/gone.wav"), groupB_, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        {
            // Rewritten before each start, overwriting what the previous case's quit left in the
            // shared store.
            QSettings s(storePath(), QSettings::IniFormat);
            s.setValue("library/lastFolder", c.folder);
            s.setValue("library/lastTrackPath", c.song);
            s.sync();
        }
        auto p = start();
        const Report r = p->waitFor(
            [&](const Report& r) { return shown(r) && r["song"] == c.open && r["folder"] == c.shownFolder; });
        EXPECT_EQ(r["folder"], c.shownFolder);
        EXPECT_EQ(r["song"], c.open);
        EXPECT_EQ(r["playing"], "0");
        quit(*p, r);
    }
}

TEST_F(PreferencesRestartTest, StoredValuesOutsideTheirRangesStartWithTheDefaults)
{
    {
        QSettings s(storePath(), QSettings::IniFormat);
        // Values the test expects the program to reject in favour of the defaults.
        s.setValue("audio/volume", 150);
        s.setValue("audio/pitchSemiTones", 13);
        s.setValue("audio/pitchCents", -51);
        s.setValue("playback/mode", 7);
        s.setValue("library/sortColumn", 5);
        s.sync();
    }
    auto p = start();
    const Report r = p->waitFor(shown);
    ASSERT_TRUE(shown(r));
    EXPECT_EQ(r["volume"], "80");
    EXPECT_EQ(r["semitones"], "0");
    EXPECT_EQ(r["cents"], "0");
    // The mode is reported as the number of PlayMode::RepeatAll.
    EXPECT_EQ(r["mode"], QString::number(int(PlayMode::RepeatAll)));
    EXPECT_EQ(r["sortColumn"], "0");
    quit(*p, r);
    // After quitting, the store holds the defaults instead of the rejected values.
    EXPECT_EQ(stored("audio/volume").toInt(), 80);
    EXPECT_EQ(stored("playback/mode").toInt(), int(PlayMode::RepeatAll));
}

TEST_F(PreferencesRestartTest, AnOlderStoreMutedAtVolumeZeroStartsDarkSavesNightAndUnmutes)
{
    {
        QSettings s(storePath(), QSettings::IniFormat);
        // The older darkTheme key is expected to start with the night look and be saved as
        // window/appearance on quit.
        s.setValue("window/darkTheme", true);
        s.setValue("audio/muted", true);
        s.setValue("audio/volume", 0);
        s.sync();
    }
    auto p = start();
    Report r = p->waitFor(shown);
    ASSERT_TRUE(shown(r));
    EXPECT_EQ(r["look"], "night");
    EXPECT_EQ(r["muted"], "1");
    EXPECT_EQ(r["volume"], "0");
    // Unmuting at volume 0 must leave muted stored as false after quit.
    ASSERT_TRUE(p->click(r, "muteButton"));
    r = p->waitFor([](const Report& r) { return r["muted"] == "0"; });
    EXPECT_EQ(r["muted"], "0");
    EXPECT_EQ(r["volume"], "0"); // the slider keeps the restored volume; the sound comes back at 80
    quit(*p, r);
    EXPECT_EQ(stored("window/appearance").toString(), "night");
    EXPECT_FALSE(stored("audio/muted").toBool());
}

} // namespace
