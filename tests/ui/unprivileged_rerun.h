#pragma once

// Root reads and deletes whatever it likes, so a test of a file the program
// cannot read or remove runs again, alone, in a child process that keeps its
// user but has given up the capabilities that let root ignore file permissions.
// Keeping the user means the child can still start this very test program
// wherever the build tree lives (a private checkout included). The child is
// started with a filter for the running test and a temporary directory of its own.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "file_capabilities.h"

// Where a test saves its pictures: the child saves them in its own directory
// and the parent copies them over.
inline QString screenshotDir()
{
    const QString child = qEnvironmentVariable("SORVANE_CHILD_SCREENSHOTS");
    return child.isEmpty() ? QStringLiteral(SORVANE_SCREENSHOT_DIR) : child;
}

// True when the test ran in the child (its verdict is reported here): the
// caller returns. False when file modes already bind this process.
inline bool rerunWithoutRoot()
{
    if (permissionsBindThisProcess())
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir home;
    EXPECT_TRUE(home.isValid()) << "no temporary directory for the child: " << home.errorString().toStdString();
    const QString shots = home.filePath(QStringLiteral("screenshots"));
    EXPECT_TRUE(QDir().mkdir(shots));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), home.path());
    env.insert(QStringLiteral("SORVANE_CHILD_SCREENSHOTS"), shots);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier(dropPermissionCapabilities);
    const QString program = QCoreApplication::applicationFilePath();
    child.start(program, {QStringLiteral("--gtest_filter=%1.%2")
                              .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    const bool started = child.waitForStarted(60000);
    EXPECT_TRUE(started) << "could not start " << program.toStdString() << " without the file capabilities: "
                         << child.errorString().toStdString();
    if (!started)
        return true;
    EXPECT_TRUE(child.waitForFinished(240000)) << "the child did not finish within 240 s";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    const char* why = child.exitCode() == kBoundingDropFailed     ? "could not drop the capabilities from the bounding set"
                      : child.exitCode() == kCapabilityDropFailed ? "could not drop the capabilities"
                                                                  : "the test failed in the child";
    EXPECT_EQ(child.exitCode(), 0) << why << "\n" << output.toStdString();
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
