#pragma once

// Whole-program tests: the real `sorvane` on an X server of its own, driven with
// real pointer input (xdotool), describing itself on request (SORVANE_STATE_REPORT,
// see src/main/state_report.h).

#include "library/library.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace rig {

// Writes the library a started program finds in dataDir, holding the songs of
// one group folder, so they are there before any scan of its own ends.
inline bool writeLibraryOf(const QString& group, const QString& dataDir, int songs)
{
    const QByteArray ownData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir));
    Library library;
    const bool saved = library.syncFromHomes({group}) == songs && library.save();
    qputenv("XDG_DATA_HOME", ownData);
    return saved;
}

using Report = QMap<QString, QString>;

// Runs a tool against the display; true when it ran and exited with 0.
inline bool runOn(const QString& display, const QString& program, const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(e);
    p.start(program, args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return ok;
}

// A private X server for the program's windows and the test's input events.
class XServer {
public:
    XServer()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd: the server picks a free display and names it once it accepts clients.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start();
        if (!server_.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(20000);
        while (!server_.canReadLine() && !deadline.hasExpired() && server_.state() == QProcess::Running)
            server_.waitForReadyRead(200);
        const QByteArray line = server_.readLine().trimmed();
        if (!line.isEmpty())
            display_ = QStringLiteral(":") + QString::fromLatin1(line);
    }
    ~XServer()
    {
        server_.terminate();
        if (!server_.waitForFinished(5000))
            server_.kill();
        server_.waitForFinished(5000);
    }
    QString display() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// A light window manager on the display (openbox): moving a frameless window by
// the pointer is its work, as it is on a desktop.
class WindowManager {
public:
    explicit WindowManager(const QString& display) : display_(display)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        wm_.setProcessEnvironment(e);
        wm_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wm_.setStandardOutputFile(QProcess::nullDevice());
        wm_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!wm_.waitForStarted(10000))
            return;
        // Ready once it has announced itself on the root window (EWMH).
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && wm_.state() == QProcess::Running) {
            QString out;
            if (runOn(display_, QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                      &out) &&
                out.contains(QStringLiteral("window id"))) {
                ready_ = true;
                return;
            }
            wm_.waitForFinished(100);
        }
    }
    ~WindowManager()
    {
        wm_.terminate();
        if (!wm_.waitForFinished(5000))
            wm_.kill();
        wm_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }

private:
    QString display_;
    QProcess wm_;
    bool ready_ = false;
};

// One start of the program.
class Program {
public:
    Program(const QString& display, const QProcessEnvironment& env) : display_(display)
    {
        QProcessEnvironment e = env;
        e.insert(QStringLiteral("DISPLAY"), display);
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        e.insert(QStringLiteral("SORVANE_STATE_REPORT"), QStringLiteral("1"));
        process_.setProcessEnvironment(e);
        // Its warnings go to the test's log; an unread pipe would stall it once full.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(SORVANE_PROGRAM), {});
        started_ = process_.waitForStarted(10000);
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool started() const { return started_; }
    qint64 processId() const { return process_.processId(); }

    // Asks for reports until one satisfies ok (or the deadline passes); returns the last.
    Report waitFor(const std::function<bool(const Report&)>& ok, int timeoutMs = 20000)
    {
        QDeadlineTimer deadline(timeoutMs);
        Report r;
        do {
            r = report();
            if (!r.isEmpty() && ok(r))
                return r;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            process_.waitForReadyRead(50);
        } while (!deadline.hasExpired() && process_.state() == QProcess::Running);
        return r;
    }

    // The centre of a named rectangle of a report, offset by dx; false when absent.
    static bool centreOf(const Report& r, const QString& name, int* x, int* y, int dx = 0)
    {
        const QStringList v = r.value(QStringLiteral("rect:") + name).split(u' ');
        if (v.size() != 4)
            return false;
        *x = v[0].toInt() + v[2].toInt() / 2 + dx;
        *y = v[1].toInt() + v[3].toInt() / 2;
        return true;
    }

    // Real pointer input at the centre of a named rectangle of the last report.
    bool click(const Report& r, const QString& name, int clicks = 1, int button = 1, int dx = 0)
    {
        int x = 0, y = 0;
        if (!centreOf(r, name, &x, &y, dx))
            return false;
        return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                        QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"),
                        QStringLiteral("120"), QString::number(button)});
    }

    // A left-button drag from the centre of a named rectangle, by (dx, dy) in `steps` even steps.
    bool drag(const Report& r, const QString& name, int dx, int dy, int steps = 10)
    {
        int x = 0, y = 0;
        if (!centreOf(r, name, &x, &y))
            return false;
        QStringList args{QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                         QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int i = 1; i <= steps; ++i)
            args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
                 << QString::number(x + dx * i / steps) << QString::number(y + dy * i / steps);
        args << QStringLiteral("sleep") << QStringLiteral("0.2") << QStringLiteral("mouseup") << QStringLiteral("1");
        return xdotool(args);
    }

    bool xdotool(const QStringList& args) { return runOn(display_, QStringLiteral("xdotool"), args); }

    // The X server's own word on a window: "IsViewable", "IsUnMapped" or "IsUnviewable".
    QString mapState(const QString& windowId)
    {
        QString out;
        if (!runOn(display_, QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId}, &out))
            return {};
        for (const QString& line : out.split(u'\n')) {
            const QString t = line.trimmed();
            if (t.startsWith(QStringLiteral("Map State:")))
                return t.mid(10).trimmed();
        }
        return {};
    }

    bool waitForExit(int timeoutMs = 20000)
    {
        return process_.waitForFinished(timeoutMs) && process_.exitStatus() == QProcess::NormalExit &&
               process_.exitCode() == 0;
    }

private:
    Report report()
    {
        if (process_.state() != QProcess::Running)
            return {};
        process_.write("report\n");
        Report r;
        QDeadlineTimer deadline(5000);
        bool inside = false;
        while (!deadline.hasExpired()) {
            if (!process_.canReadLine() && !process_.waitForReadyRead(100))
                continue;
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).chopped(1);
                if (line == "state") {
                    inside = true;
                    r.clear();
                } else if (line == "end" && inside) {
                    return r;
                } else if (inside) {
                    const qsizetype eq = line.indexOf(u'=');
                    r.insert(line.left(eq), line.mid(eq + 1));
                }
            }
        }
        return {};
    }

    QString display_;
    QProcess process_;
    bool started_ = false;
};

inline QString dump(const Report& r)
{
    QStringList out;
    for (auto it = r.cbegin(); it != r.cend(); ++it)
        if (!it.key().startsWith("rect:"))
            out << it.key() + "=" + it.value();
    return out.join(u'\n');
}

} // namespace rig
