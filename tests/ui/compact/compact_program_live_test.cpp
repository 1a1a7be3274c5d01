// Compact mode in the real program on an X server with a window manager, driven
// with real pointer input (xdotool): the title bar's button swaps the windows as
// the X server maps them, the compact player's play button is heard on the null
// sink, a drag moves it, a double-click brings the main window back, and its place
// holds across entries and a restart of the program.
#include "analysis.h"
#include "app_identity.h"
#include "fixtures.h"
#include "library/library.h"
#include "program_rig.h"
#include "qt_test_app.h"
#include "sound_servers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using rig::dump;
using rig::Program;
using rig::Report;

QPoint pointOf(const QString& text)
{
    const QStringList v = text.split(u' ');
    return v.size() == 2 ? QPoint(v[0].toInt(), v[1].toInt()) : QPoint(-99999, -99999);
}

class CompactProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_FALSE(x_.display().isEmpty()) << "Xvfb did not start";
        wm_ = std::make_unique<rig::WindowManager>(x_.display());
        ASSERT_TRUE(wm_->ready()) << "the window manager did not start (openbox, see scripts/setup)";

        ASSERT_TRUE(root_.isValid());
        const QString group = root_.filePath(QStringLiteral("练习曲库"));
        ASSERT_TRUE(QDir().mkpath(group));
        fx::Tone t;
        t.seconds = 30;
        t.freq = 440;
        const QString src = QString::fromStdString(fx::tone("compact_program_440.wav", t));
        ASSERT_FALSE(src.isEmpty());
        song_ = group + QStringLiteral("/在那遥远的地方有一位好姑娘人们走过了她的帐房都要回头留恋地张望.wav");
        ASSERT_TRUE(QFile::copy(src, song_));

        // The library the program finds at start, so the last song is there before any scan ends.
        ASSERT_TRUE(rig::writeLibraryOf(group, root_.filePath("data"), 1));

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath("config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath("data"));
        // The single-instance socket of these starts, apart from any other program.
        ASSERT_TRUE(QDir().mkpath(root_.filePath("run")));
        QFile::setPermissions(root_.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath("run"));
        // Started on the song's folder with the song loaded, as a user left it.
        QSettings s(storePath(), QSettings::IniFormat);
        s.setValue("library/homePaths", QStringList{group});
        s.setValue("library/lastFolder", group);
        s.setValue("library/lastTrackPath", song_);
        s.sync();
    }

    QString storePath() const
    {
        return root_.filePath(
            QStringLiteral("config/%1/%2.conf").arg(AppIdentity::kOrganization, AppIdentity::kApplication));
    }

    std::unique_ptr<Program> start()
    {
        auto p = std::make_unique<Program>(x_.display(), env_);
        EXPECT_TRUE(p->started());
        return p;
    }

    bool shownWithSong(const Report& r) const
    {
        return r.value("exposed") == "1" && r.value("song") == song_ && r.contains("rect:compactModeButton");
    }
    static bool inCompactMode(const Report& r)
    {
        return r.value("compact") == "1" && r.value("compactExposed") == "1" && r.value("exposed") == "0" &&
               r.contains("rect:compactTitle");
    }
    static bool backInMainWindow(const Report& r)
    {
        return r.value("compact") == "0" && r.value("exposed") == "1" && r.contains("rect:closeButton");
    }

    rig::XServer x_;
    std::unique_ptr<rig::WindowManager> wm_;
    QTemporaryDir root_;
    QString song_;
    QProcessEnvironment env_;
};

TEST_F(CompactProgramTest, EntersPlaysMovesRestoresAndComesBackWhereItWasLeft)
{
    QPoint left;
    {
        auto p = start();
        Report r = p->waitFor([&](const Report& r) { return shownWithSong(r); });
        ASSERT_TRUE(shownWithSong(r)) << dump(r).toStdString();
        ASSERT_EQ(r["playing"], "0");

        ASSERT_TRUE(p->click(r, "compactModeButton"));
        r = p->waitFor(inCompactMode);
        ASSERT_TRUE(inCompactMode(r)) << dump(r).toStdString();
        EXPECT_EQ(r["compactTitle"], QFileInfo(song_).fileName());
        // As the X server has it: the main window unmapped, the compact player mapped.
        EXPECT_EQ(p->mapState(r["window"]), "IsUnMapped");
        EXPECT_EQ(p->mapState(r["compactWindow"]), "IsViewable");
        const QPoint first = pointOf(r["compactPos"]);

        servers::MonitorRecorder rec;
        ASSERT_TRUE(rec.start("test_sink_1"));
        ASSERT_TRUE(p->click(r, "compactPlay"));
        r = p->waitFor([](const Report& r) { return r["playing"] == "1"; });
        ASSERT_EQ(r["playing"], "1") << dump(r).toStdString();
        std::vector<float> mono;
        ASSERT_TRUE(qtt::waitFor(
            [&] {
                mono = an::mixdown(rec.snapshot(), 2);
                const size_t onset = an::firstAbove(mono, 0.05);
                return onset != an::kNone && mono.size() - onset >= 36000;
            },
            20000));
        const std::vector<float> heard(mono.end() - 24000, mono.end());
        EXPECT_NEAR(an::cents(an::dominantFrequency(heard, 48000), 440.0), 0.0, 5.0);
        rec.stop();

        // A drag on the name moves the window with the pointer, once the pointer has
        // gone the platform's start distance (10 px): a click never starts a move.
        constexpr int kStartDistance = 10, kSteps = 30;
        ASSERT_TRUE(p->drag(r, "compactTitle", 150, 90, kSteps));
        const auto near = [](QPoint a, QPoint b, int slack) {
            return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack;
        };
        // Behind the pointer by at most the distance gone before the move started.
        const int slack = kStartDistance + 150 / kSteps;
        r = p->waitFor([&](const Report& r) { return near(pointOf(r["compactPos"]), first + QPoint(150, 90), slack); });
        left = pointOf(r["compactPos"]);
        EXPECT_TRUE(near(left, first + QPoint(150, 90), slack))
            << left.x() - first.x() << "," << left.y() - first.y() << "\n" << dump(r).toStdString();

        // A double-click on the name brings the main window back.
        ASSERT_TRUE(p->click(r, "compactTitle", 2));
        r = p->waitFor(backInMainWindow);
        ASSERT_TRUE(backInMainWindow(r)) << dump(r).toStdString();
        EXPECT_EQ(p->mapState(r["window"]), "IsViewable");
        EXPECT_EQ(p->mapState(r["compactWindow"]), "IsUnMapped");

        // Entered again: where it was left.
        ASSERT_TRUE(p->click(r, "compactModeButton"));
        r = p->waitFor(inCompactMode);
        ASSERT_TRUE(inCompactMode(r)) << dump(r).toStdString();
        EXPECT_EQ(pointOf(r["compactPos"]), left);
        ASSERT_TRUE(p->click(r, "compactRestore"));
        r = p->waitFor(backInMainWindow);
        ASSERT_TRUE(backInMainWindow(r)) << dump(r).toStdString();
        ASSERT_TRUE(p->click(r, "closeButton"));
        ASSERT_TRUE(p->waitForExit());
    }
    EXPECT_EQ(QSettings(storePath(), QSettings::IniFormat).value("window/compactPos").toPoint(), left);

    // After a restart of the program, too.
    auto p = start();
    Report r = p->waitFor([&](const Report& r) { return shownWithSong(r); });
    ASSERT_TRUE(shownWithSong(r)) << dump(r).toStdString();
    ASSERT_TRUE(p->click(r, "compactModeButton"));
    r = p->waitFor(inCompactMode);
    ASSERT_TRUE(inCompactMode(r)) << dump(r).toStdString();
    EXPECT_EQ(pointOf(r["compactPos"]), left);
    ASSERT_TRUE(p->click(r, "compactRestore"));
    r = p->waitFor(backInMainWindow);
    ASSERT_TRUE(p->click(r, "closeButton"));
    ASSERT_TRUE(p->waitForExit());
}

} // namespace
