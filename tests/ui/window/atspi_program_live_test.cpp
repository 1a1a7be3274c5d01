// The real program read as a screen reader reads it: over AT-SPI, on an
// accessibility bus of its own (at-spi-bus-launcher on a private session bus),
// walked by a small pyatspi script (atspi_tree.py). Every button of the main
// window has a name, the shown ones are told apart, the waveform says where the
// song is, and pressing 播放 through the accessibility bus plays the song.
#include "app_identity.h"
#include "fixtures.h"
#include "library/library.h"
#include "program_rig.h"
#include "qt_test_app.h"
#include "sound_servers.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using rig::dump;
using rig::Program;
using rig::Report;

// A child process that is stopped with the test.
class Daemon {
public:
    // Starts the program with the given environment, keeping its standard output readable through
    // process() while its error output is forwarded to the test's. The constructor does not fail
    // on a start that doesn't happen within 10 s; it records that in started_, which the caller
    // must check.
    Daemon(const QString& program, const QStringList& args, const QProcessEnvironment& env)
    {
        p_.setProcessEnvironment(env);
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(program, args);
        started_ = p_.waitForStarted(10000);
    }
    // Asks the process to end, kills it if it hasn't ended after 5 s, then waits again so it is
    // reaped before the QProcess goes away.
    ~Daemon()
    {
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    bool started() const { return started_; }
    QProcess& process() { return p_; }

private:
    QProcess p_;
    bool started_ = false;
};

// One node of the accessibility tree as the script prints it, one JSON object per line; a key
// missing from the line leaves the default here, so window stays -1.
struct Accessible {
    int window = -1;
    QString path, role, name, description;
    bool button = false, showing = false;
    QStringList actions;
};

// When __FILE__ is absolute, QDir::filePath returns it unchanged; when it is relative, it is
// resolved against the program's directory. Either way the script is looked for beside this source
// file.
QString script()
{
    // __FILE__ may be relative to the build tree (ccache's base folder).
    return QFileInfo(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(__FILE__)))
        .dir()
        .filePath(QStringLiteral("atspi_tree.py"));
}

class AtSpiProgram : public ::testing::Test {
protected:
    // Builds everything the program and the script share: a one-song library, config, data and
    // runtime folders inside root_, settings that reopen the song, a private session bus, and then
    // an accessibility bus launched on it. Each step needs the environment the steps before it
    // filled in.
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_FALSE(x_.display().isEmpty()) << "Xvfb did not start";
        ASSERT_TRUE(QFileInfo::exists(script())) << script().toStdString();
        ASSERT_TRUE(root_.isValid());

        const QString group = root_.filePath(QStringLiteral("练习曲库"));
        ASSERT_TRUE(QDir().mkpath(group));
        fx::Tone t;
        t.seconds = 30;
        const QString src = QString::fromStdString(fx::tone("atspi_program.wav", t));
        ASSERT_FALSE(src.isEmpty());
        song_ = group + QStringLiteral("/茉莉花.wav");
        ASSERT_TRUE(QFile::copy(src, song_));
        ASSERT_TRUE(rig::writeLibraryOf(group, root_.filePath("data"), 1));

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert(QStringLiteral("DISPLAY"), x_.display());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), root_.filePath("config"));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), root_.filePath("data"));
        // XDG_RUNTIME_DIR must be owned by the user and readable only by them, so the folder is
        // set to owner-only permissions before it is handed over.
        ASSERT_TRUE(QDir().mkpath(root_.filePath("run")));
        QFile::setPermissions(root_.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath("run"));
        QSettings s(root_.filePath(QStringLiteral("config/%1/%2.conf")
                                       .arg(AppIdentity::kOrganization, AppIdentity::kApplication)),
                    QSettings::IniFormat);
        // With the last folder and last track set, the program opens the song on start, which the
        // test's first waitFor expects.
        s.setValue("library/homePaths", QStringList{group});
        s.setValue("library/lastFolder", group);
        s.setValue("library/lastTrackPath", song_);
        s.sync();

        // A session bus of this test's own, so that the accessibility bus and its
        // registry are ours and go with the test.
        bus_ = std::make_unique<Daemon>(QStringLiteral("dbus-daemon"),
                                        QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")},
                                        env_);
        ASSERT_TRUE(bus_->started()) << "dbus-daemon (see scripts/setup)";
        QProcess& b = bus_->process();
        // With --print-address=1 the daemon writes its address as the first line of its standard
        // output. The wait ends at that line, after 20 s, or when the daemon exits; in the last
        // two cases readLine gives an empty address and the next assert fails.
        QDeadlineTimer deadline(20000);
        while (!b.canReadLine() && !deadline.hasExpired() && b.state() == QProcess::Running)
            b.waitForReadyRead(200);
        const QString address = QString::fromUtf8(b.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty()) << "the private session bus gave no address";
        env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // An inherited accessibility bus address would send the program and the script to another
        // bus, and NO_AT_BRIDGE could switch the bridge off. The Qt variable turns accessibility
        // on without a screen reader asking for it.
        env_.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env_.remove(QStringLiteral("NO_AT_BRIDGE"));
        env_.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));

        launcher_ = std::make_unique<Daemon>(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                                             QStringList{QStringLiteral("--launch-immediately")}, env_);
        ASSERT_TRUE(launcher_->started()) << "at-spi-bus-launcher (at-spi2-core, see scripts/setup)";
        // Ready once it answers for the accessibility bus on the session bus.
        QDBusConnection session = QDBusConnection::connectToBus(address, QStringLiteral("atspi-test"));
        ASSERT_TRUE(session.isConnected()) << session.lastError().message().toStdString();
        QString a11y;
        deadline.setRemainingTime(30000);
        // Asks the launcher for the accessibility bus address until it gives one.
        // waitForFinished(100) serves as a short pause that also ends the loop if the launcher
        // exits.
        while (!deadline.hasExpired() && a11y.isEmpty() && launcher_->process().state() == QProcess::Running) {
            QDBusReply<QString> reply = session.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                QStringLiteral("GetAddress")));
            if (reply.isValid())
                a11y = reply.value();
            else
                launcher_->process().waitForFinished(100);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("atspi-test"));
        ASSERT_FALSE(a11y.isEmpty()) << "the accessibility bus did not start";
    }

    // Runs the script against the program; its standard output, or fails.
    bool runScript(const QStringList& args, QByteArray* out)
    {
        // The script gets 120 s. A clean exit with code 0 counts as success. Standard output is
        // returned even on failure, and the script's error output goes into the failure message.
        QProcess p;
        QProcessEnvironment e = env_;
        e.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1")); // names in arguments and messages
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("/usr/bin/python3"), QStringList{script()} + args);
        const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        *out = p.readAllStandardOutput();
        if (!ok)
            ADD_FAILURE() << args.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return ok;
    }

    // Reads the tree until ok holds for it (the program answers the bus as it redraws).
    QList<Accessible> treeUntil(Program& p, const std::function<bool(const QList<Accessible>&)>& ok)
    {
        // Reads the tree again until ok holds or 30 s pass. An empty read stops at once, since it
        // means the script failed (already reported) or found nothing. The last read is returned
        // either way, so the caller must test it again.
        QDeadlineTimer deadline(30000);
        QList<Accessible> all;
        do {
            all = tree(p);
        } while (!all.isEmpty() && !ok(all) && !deadline.hasExpired());
        return all;
    }

    // A line that isn't valid JSON gives an empty object, so it still becomes an entry with all
    // defaults.
    QList<Accessible> tree(Program& p)
    {
        QByteArray out;
        QList<Accessible> all;
        if (!runScript({QStringLiteral("dump"), QString::number(p.processId())}, &out))
            return all;
        for (const QByteArray& line : out.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            Accessible a;
            a.window = o["window"].toInt(-1);
            a.path = o["path"].toString();
            a.role = o["role"].toString();
            a.name = o["name"].toString();
            a.description = o["description"].toString();
            a.button = o["button"].toBool();
            a.showing = o["showing"].toBool();
            for (const auto& v : o["actions"].toArray())
                a.actions << v.toString();
            all << a;
        }
        return all;
    }

    rig::XServer x_;
    QTemporaryDir root_;
    QString song_;
    QProcessEnvironment env_;
    // Members are destroyed in reverse order: the launcher stops before the session bus it runs
    // on, and both stop before the temporary folders and the X server go.
    std::unique_ptr<Daemon> bus_;
    std::unique_ptr<Daemon> launcher_;
};

TEST_F(AtSpiProgram, ButtonsAreNamedOverTheBusAndPlayIsPressedThroughIt)
{
    // Waits for the program's own report that the window is exposed and the song loaded, then
    // requires it not to be playing, so the press further down is what starts it.
    Program p(x_.display(), env_);
    ASSERT_TRUE(p.started());
    Report r = p.waitFor([&](const Report& r) { return r["exposed"] == "1" && r["song"] == song_; });
    ASSERT_EQ(r["song"], song_) << dump(r).toStdString();
    ASSERT_EQ(r["playing"], "0");

    // The waveform's description reaching 00:00 / 00:30 shows the tree has caught up with the
    // loaded 30 s song.
    const auto waveShowsSong = [](const QList<Accessible>& all) {
        for (const Accessible& a : all)
            if (a.name == QStringLiteral("波形与播放位置") && a.description.startsWith(QStringLiteral("00:00 / 00:30")))
                return true;
        return false;
    };
    const QList<Accessible> all = treeUntil(p, waveShowsSong);
    // The main window is the showing one; the compact player is hidden.
    int main = -1;
    // The test takes a node whose path is just its window number as that window's root. The first
    // showing root is the main window, because the compact player is hidden.
    for (const Accessible& a : all)
        if (a.path == QString::number(a.window) && a.showing && main < 0)
            main = a.window;
    ASSERT_GE(main, 0) << "no showing window over AT-SPI";

    int buttons = 0;
    QMap<QString, QString> shown;
    const Accessible* wave = nullptr;
    const Accessible* play = nullptr;
    // Every button of the main window must have a name, but duplicates are checked only among the
    // showing, named ones. wave and play point into all, which is neither changed nor freed before
    // they are used.
    for (const Accessible& a : all) {
        if (a.window != main)
            continue;
        if (a.name == QStringLiteral("波形与播放位置"))
            wave = &a;
        if (!a.button)
            continue;
        ++buttons;
        EXPECT_FALSE(a.name.trimmed().isEmpty()) << a.role.toStdString() << " at " << a.path.toStdString();
        if (!a.showing || a.name.isEmpty())
            continue;
        EXPECT_FALSE(shown.contains(a.name))
            << a.name.toStdString() << " at " << a.path.toStdString() << " and " << shown.value(a.name).toStdString();
        shown.insert(a.name, a.path);
        if (a.name == QStringLiteral("播放"))
            play = &a;
    }
    EXPECT_GE(buttons, 15);
    RecordProperty("buttons", buttons);
    // The four names from the in-process test must also reach the bus, on showing buttons.
    for (const char* name : {"播放", "下一首", "设置或取消 A 点", "关闭"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(name))) << name;
    ASSERT_NE(play, nullptr);
    EXPECT_TRUE(play->actions.contains(QStringLiteral("Press"))) << play->actions.join(u',').toStdString();
    ASSERT_NE(wave, nullptr) << "the waveform is not on the accessibility bus";
    EXPECT_TRUE(wave->description.startsWith(QStringLiteral("00:00 / 00:30"))) << wave->description.toStdString();

    QByteArray out;
    // The script presses the button named 播放 in that process over AT-SPI. The program's report
    // then has to show it playing.
    ASSERT_TRUE(runScript({QStringLiteral("press"), QString::number(p.processId()), QStringLiteral("播放")}, &out));
    r = p.waitFor([](const Report& r) { return r["playing"] == "1"; });
    EXPECT_EQ(r["playing"], "1") << dump(r).toStdString();

    // The name follows the state, as the screen reader hears it.
    const auto paused = [&](const QList<Accessible>& all) {
        for (const Accessible& a : all)
            if (a.window == main && a.button && a.showing && a.name == QStringLiteral("暂停"))
                return true;
        return false;
    };
    // paused is applied again to the returned tree, because treeUntil hands back its last read
    // even when the 30 s run out.
    EXPECT_TRUE(paused(treeUntil(p, paused))) << "播放 did not become 暂停 over AT-SPI";
}

} // namespace
