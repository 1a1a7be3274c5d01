// The real program, started twice on an X server of its own and driven with
// real input (xdotool): a song's sections are there after a restart, and the
// number keys loop them with the song list focused.
#include "program_rig.h"
#include "ui_test_support.h"

#include <QSettings>

#include <memory>

namespace {

using rig::dump;
using rig::Program;
using rig::Report;
using rig::XServer;

// Builds a library with two saved sections on foxtrot and starts an X server. It points the XDG
// config, data and runtime directories into the test root, so both runs of the program share one
// set of settings and library data.
class SectionsProgramTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        song_ = path("GroupB/sub/foxtrot.wav");
        // Each section is a name, a start and an end; the test's expected "sections" text lists
        // them in this order, as "name start end" joined by semicolons.
        ASSERT_TRUE(library_.setSections(song_, {{QStringLiteral("前奏"), 0, 200}, {QStringLiteral("副歌"), 200, 600}}));
        ASSERT_TRUE(library_.save());
        ASSERT_FALSE(x_.display().isEmpty()) << "Xvfb did not start";
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath("config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath("data"));
        ASSERT_TRUE(QDir().mkpath(root_.filePath("run")));
        // The XDG base directory rules require a runtime directory to be accessible only by its
        // owner, so it gets owner-only permissions.
        QFile::setPermissions(root_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath("run"));
        // The program reads this INI file at start-up because XDG_CONFIG_HOME points at
        // root_/config; it opens with both groups as library homes.
        QSettings s(root_.filePath(QStringLiteral("config/%1/%2.conf").arg(AppIdentity::kOrganization, AppIdentity::kApplication)),
                    QSettings::IniFormat);
        s.setValue("library/homePaths", QStringList{groupA_, groupB_});
        s.sync();
    }

    static bool shown(const Report& r)
    {
        // The window counts as ready only when it is exposed, reports a rectangle for its close
        // button and names a folder, so clicks have somewhere to land.
        return r.value("exposed") == "1" && r.contains("rect:closeButton") && !r.value("folder").isEmpty();
    }

    QString song_;
    XServer x_;
    QProcessEnvironment env_;
};

} // namespace

TEST_F(SectionsProgramTest, SectionsComeBackAfterARestartAndNumberKeysLoopThem)
{
    // The report's form of the two sections set up in SetUp.
    const QString sections = QStringLiteral("前奏 0 200;副歌 200 600");
    {
        Program p(x_.display(), env_);
        ASSERT_TRUE(p.started());
        Report r = p.waitFor(shown);
        ASSERT_TRUE(shown(r)) << dump(r).toStdString();
        // The first click may only bring the new window forward.
        for (int tries = 0; tries < 3 && !r.contains("rect:folder:sub"); ++tries) {
            // The click is repeated at most three times, until the report shows the sub folder's
            // rectangle.
            ASSERT_TRUE(p.click(r, "folder:GroupB")) << dump(r).toStdString();
            r = p.waitFor([](const Report& r) { return r.contains("rect:folder:sub"); }, 5000);
        }
        ASSERT_TRUE(p.click(r, "folder:sub")) << dump(r).toStdString();
        r = p.waitFor([](const Report& r) { return r.contains("rect:row:foxtrot"); });
        // The 2 is a click count: a double click loads the song and leaves the focus on the list.
        ASSERT_TRUE(p.click(r, "row:foxtrot", 2));
        r = p.waitFor([&](const Report& r) { return r["song"] == song_ && r["sections"] == sections; });
        ASSERT_EQ(r["sections"], sections) << dump(r).toStdString();
        // The list has the focus after the double click: 2 loops the second section.
        ASSERT_TRUE(p.xdotool({QStringLiteral("key"), QStringLiteral("2")}));
        // The loop is reported as start and end, here the second section's 200 to 600.
        r = p.waitFor([](const Report& r) { return r["loop"] == "200 600"; });
        ASSERT_EQ(r["loop"], "200 600");
        ASSERT_TRUE(p.click(r, "closeButton"));
        ASSERT_TRUE(p.waitForExit());
    }
    // The second program starts from the same environment and so sees what the first one saved,
    // including the loop still set on close.
    Program p(x_.display(), env_);
    Report r = p.waitFor([&](const Report& r) { return shown(r) && r["song"] == song_ && r["sections"] == sections; });
    ASSERT_EQ(r["sections"], sections) << dump(r).toStdString();
    EXPECT_EQ(r["loop"], "200 600");
    // A single click puts the focus back on the list, so that the key 1 reaches it and loops the
    // first section.
    ASSERT_TRUE(p.click(r, "row:foxtrot"));
    ASSERT_TRUE(p.xdotool({QStringLiteral("key"), QStringLiteral("1")}));
    r = p.waitFor([](const Report& r) { return r["loop"] == "0 200"; });
    EXPECT_EQ(r["loop"], "0 200");
    ASSERT_TRUE(p.click(r, "closeButton"));
    EXPECT_TRUE(p.waitForExit());
}
