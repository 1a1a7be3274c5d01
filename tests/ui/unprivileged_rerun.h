#pragma once

// Root reads and deletes whatever it likes, so a test of a file the program
// cannot read or remove runs again, alone, in a child process that has given up
// root for "nobody". The child is this very test program, started with a filter
// for the running test and a temporary directory of its own.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

inline constexpr uid_t kNobodyId = 65534;

// Where a test saves its pictures: the child cannot write to the build tree, so
// it saves them in its own directory and the parent copies them over.
inline QString screenshotDir()
{
    const QString child = qEnvironmentVariable("SORVANE_CHILD_SCREENSHOTS");
    return child.isEmpty() ? QStringLiteral(SORVANE_SCREENSHOT_DIR) : child;
}

// True when the test ran in the child (its verdict is reported here): the
// caller returns. False when this process is the unprivileged one to test in.
inline bool rerunWithoutRoot()
{
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Beside the servers' private directory, which is closed to other users.
    QTemporaryDir home(QStringLiteral("/tmp/sorvane-unprivileged-XXXXXX"));
    EXPECT_TRUE(home.isValid());
    const QByteArray homePath = QFile::encodeName(home.path());
    EXPECT_EQ(::chown(homePath.constData(), kNobodyId, kNobodyId), 0);
    EXPECT_TRUE(QDir().mkdir(home.filePath(QStringLiteral("run"))));
    EXPECT_EQ(::chown(QFile::encodeName(home.filePath(QStringLiteral("run"))).constData(), kNobodyId, kNobodyId), 0);

    const QString shots = home.filePath(QStringLiteral("screenshots"));
    EXPECT_TRUE(QDir().mkdir(shots));
    EXPECT_EQ(::chown(QFile::encodeName(shots).constData(), kNobodyId, kNobodyId), 0);

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), home.path());
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("SORVANE_CHILD_SCREENSHOTS"), shots);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobodyId, kNobodyId, kNobodyId) != 0 ||
            ::setresuid(kNobodyId, kNobodyId, kNobodyId) != 0)
            ::_exit(97);
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    EXPECT_TRUE(child.waitForFinished(240000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << "97: could not give up root\n" << output.toStdString();
    // A filter that matched nothing would pass without testing anything.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
    for (const QString& name : QDir(shots).entryList(QDir::Files)) {
        const QString to = QStringLiteral(SORVANE_SCREENSHOT_DIR "/") + name;
        QFile::remove(to);
        QFile::copy(shots + u'/' + name, to);
    }
    return true;
}
