/*
 * Tests for the program's start-up pieces: PlatformButtonTranslator's Chinese button labels, the
 * styling it gives to shown dialogs, copyLegacyPreferences moving an old settings store into a new
 * one, and SingleInstance's local-socket handover between starts. The translator is first checked
 * alone against a table of locale, context and source cases, and then installed on the application
 * while real dialogs are shown. The single-instance tests keep their socket path inside a
 * temporary directory, so no other running copy takes part. The last test starts the built program
 * as a second process and polls this process's event loop until that process exits.
 */
#include "main/app_setup.h"
#include "main/platform_button_translator.h"
#include "main/single_instance.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// One table row: a locale name, a translation context, a source text and the text expected back.
struct ButtonCase {
    const char* locale;
    const char* context;
    const char* source;
    const char* expected; // "" = no translation
};

class ButtonTranslatorTest : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonTranslatorTest, GivesChineseTextsOnlyForChineseLocales)
{
    const ButtonCase& c = GetParam();
    // No parent, and the locale is passed in rather than taken from the system, so results do not
    // depend on the machine running the tests.
    PlatformButtonTranslator translator(nullptr, QLocale(QString::fromLatin1(c.locale)));
    // Across the table, only zh locales translate. The script picks the characters: zh_Hant_SG
    // gets traditional text while zh_SG gets simplified. A foreign context, a source differing
    // only in case, or an empty source all give an empty string.
    EXPECT_EQ(translator.translate(c.context, c.source), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ButtonTranslatorTest,
    ::testing::Values(ButtonCase{"zh_CN", "QPlatformTheme", "OK", "确定"},
                      ButtonCase{"zh_CN", "QPlatformTheme", "Cancel", "取消"},
                      ButtonCase{"zh_CN", "QDialogButtonBox", "&Yes", "是"},
                      ButtonCase{"zh_CN", "QPlatformTheme", "N&o to All", "全部否"},
                      ButtonCase{"zh_CN", "QPlatformTheme", "Restore Defaults", "恢复默认"},
                      ButtonCase{"zh_TW", "QPlatformTheme", "OK", "確定"},
                      ButtonCase{"zh_HK", "QPlatformTheme", "Save", "儲存"},
                      ButtonCase{"zh_Hant_SG", "QPlatformTheme", "Help", "說明"},
                      ButtonCase{"zh_SG", "QPlatformTheme", "Help", "帮助"},
                      ButtonCase{"en_US", "QPlatformTheme", "OK", ""},
                      ButtonCase{"de_DE", "QPlatformTheme", "Cancel", ""},
                      ButtonCase{"zh_CN", "QFileDialog", "OK", ""},
                      ButtonCase{"zh_CN", "QPlatformTheme", "ok", ""},
                      ButtonCase{"zh_CN", "QPlatformTheme", "", ""}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) {
        // The index keeps names unique. Every character other than a letter or digit becomes '_',
        // because gtest accepts only those and underscores in names; for example, row 7 is named
        // 7_zh_Hant_SG.
        std::string name = std::to_string(info.index) + "_" + info.param.locale;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// A shown dialog gets Chinese labels where the program left the toolkit's own text,
// the accent name on its accept button, and no auto-default button.
TEST(DialogStyling, ShownDialogsAreRelabelledAndStyled)
{
    qtt::app();
    // Installed on the application so that the dialogs built below pick it up. It is removed at
    // the end, before this stack object is destroyed.
    PlatformButtonTranslator translator(nullptr, QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(&translator);

    QMessageBox box(QMessageBox::Question, QStringLiteral("Sorvane播放器"), QStringLiteral("删除？"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // A text the program set itself; the test expects it to survive the relabelling.
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("稍后"));
    // A custom button with its own object name and auto-default turned on. The test expects both
    // to be left untouched because it is not a standard button.
    auto* keyCell = new QPushButton(QStringLiteral("C"));
    keyCell->setObjectName(QStringLiteral("keyCell"));
    keyCell->setAutoDefault(true);
    box.addButton(keyCell, QMessageBox::AcceptRole);
    box.show();
    ASSERT_TRUE(qtt::waitFor([&] { return box.isVisible(); }));

    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("稍后"));
    // The test expects the accept-role standard button, Yes, to get the primaryPlay name and No
    // not to get it.
    EXPECT_EQ(box.button(QMessageBox::Yes)->objectName(), QStringLiteral("primaryPlay"));
    EXPECT_NE(box.button(QMessageBox::No)->objectName(), QStringLiteral("primaryPlay"));
    // Auto-default is expected to be cleared on every standard button.
    for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
        EXPECT_FALSE(qobject_cast<QPushButton*>(box.button(b))->autoDefault());
    EXPECT_EQ(keyCell->objectName(), QStringLiteral("keyCell"));
    EXPECT_TRUE(keyCell->autoDefault());
    box.hide();

    // A bare QDialogButtonBox outside any QDialog gets the same labels, and its Ok button gets the
    // accent name.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons.show();
    ASSERT_TRUE(qtt::waitFor([&] { return buttons.isVisible(); }));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->objectName(), QStringLiteral("primaryPlay"));
    QCoreApplication::removeTranslator(&translator);
}

class LegacyMigrationTest : public ::testing::Test {
protected:
    // Returning a QSettings by value compiles even though it cannot be copied or moved, because
    // C++17 builds the returned prvalue directly in the caller's variable.
    QSettings store(const QString& name) { return QSettings(dir_.filePath(name), QSettings::IniFormat); }
    QTemporaryDir dir_;
};

TEST_F(LegacyMigrationTest, CopiesOnceIntoAnEmptyStoreAndNeverAgain)
{
    {
        QSettings legacy = store(QStringLiteral("legacy.ini"));
        legacy.setValue(QStringLiteral("audio/volume"), 35);
        legacy.setValue(QStringLiteral("library/homePaths"), QStringList{QStringLiteral("/音乐/练习")});
        // Four bytes including a zero byte, to check that binary values come through byte for
        // byte.
        legacy.setValue(QStringLiteral("window/geometry"), QByteArray("\x01\x02\x00\xff", 4));
    }
    QSettings legacy = store(QStringLiteral("legacy.ini"));
    QSettings current = store(QStringLiteral("current.ini"));
    // The return value is the number of keys copied: here all three.
    EXPECT_EQ(copyLegacyPreferences(legacy, current), 3);
    // A separate object on current.ini must read back every value with its type intact.
    QSettings reread = store(QStringLiteral("current.ini"));
    EXPECT_EQ(reread.value(QStringLiteral("audio/volume")).toInt(), 35);
    EXPECT_EQ(reread.value(QStringLiteral("library/homePaths")).toStringList(),
              QStringList{QStringLiteral("/音乐/练习")});
    EXPECT_EQ(reread.value(QStringLiteral("window/geometry")).toByteArray(), QByteArray("\x01\x02\x00\xff", 4));

    // The user changes something; a later start must not bring the old value back.
    current.setValue(QStringLiteral("audio/volume"), 90);
    // current now holds keys, so the second call copies nothing even though legacy holds a new
    // value.
    legacy.setValue(QStringLiteral("audio/volume"), 10);
    EXPECT_EQ(copyLegacyPreferences(legacy, current), 0);
    EXPECT_EQ(current.value(QStringLiteral("audio/volume")).toInt(), 90);
    // Copying leaves the legacy store as it was.
    EXPECT_EQ(legacy.allKeys().size(), 3);
}

TEST_F(LegacyMigrationTest, NothingToCopyLeavesTheStoreEmpty)
{
    // A legacy file that does not exist: nothing is copied, current stays empty, and current.ini
    // is never created.
    QSettings legacy = store(QStringLiteral("absent.ini"));
    QSettings current = store(QStringLiteral("current.ini"));
    EXPECT_EQ(copyLegacyPreferences(legacy, current), 0);
    EXPECT_TRUE(current.allKeys().isEmpty());
    EXPECT_FALSE(QFile::exists(dir_.filePath(QStringLiteral("current.ini"))));
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { qtt::app(); }
    // A full path inside the temporary directory, so each test gets its own socket.
    QString socketName() const { return dir_.filePath(QStringLiteral("instance")); }
    QTemporaryDir dir_;
};

TEST_F(SingleInstanceTest, SecondClaimHandsItsPathsToTheFirst)
{
    SingleInstance first(socketName());
    ASSERT_TRUE(first.claim());
    ASSERT_TRUE(first.isListening());
    // The spy is attached before the second claim so that the emitted signal is caught.
    QSignalSpy spy(&first, &SingleInstance::activationRequested);

    SingleInstance second(socketName());
    // The paths contain spaces, non-ASCII text and an embedded newline; they must arrive as the
    // same two strings, not split at the newline.
    const QStringList paths{QStringLiteral("/歌曲/一 首.mp3"), QStringLiteral("/x/line\nbreak.flac")};
    // The second claim fails and does not listen; its paths reach the first instance's signal
    // through the event loop, which waitFor keeps running.
    EXPECT_FALSE(second.claim(paths));
    EXPECT_FALSE(second.isListening());
    ASSERT_TRUE(qtt::waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).toStringList(), paths);

    SingleInstance third(socketName());
    // A claim with no paths still triggers activation, carrying an empty list.
    EXPECT_FALSE(third.claim());
    ASSERT_TRUE(qtt::waitFor([&] { return spy.count() == 2; }));
    EXPECT_TRUE(spy.at(1).at(0).toStringList().isEmpty());
}

// A crash leaves the socket file behind with nobody listening.
TEST_F(SingleInstanceTest, SocketLeftByACrashIsTakenOver)
{
    const QByteArray path = socketName().toLocal8Bit();
    // Binding a Unix socket creates its file. Closing the socket without listening or unlinking
    // leaves the file behind with nobody listening.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most sizeof-1 bytes keeps the terminator supplied by the zero-initialised addr.
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(socketName()));

    SingleInstance next(socketName());
    // The claim succeeds even though the stale file exists.
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(next.isListening());

    SingleInstance after(socketName());
    // next is still listening, so a later claim fails.
    EXPECT_FALSE(after.claim());
}

// Two real processes: this one runs the window (minimised), the program is started a
// second time with a song path, exits with 0 and brings this window back.
TEST_F(SingleInstanceTest, SecondStartOfTheProgramActivatesTheFirstWindow)
{
    QTemporaryDir runtime;
    // The second process gets XDG_RUNTIME_DIR set to this directory; the test expects it to find
    // this socket name there.
    SingleInstance first(runtime.path() + QStringLiteral("/cn.sorvane.player.single"));
    ASSERT_TRUE(first.claim());
    MainWindow window;
    // Activation requests from the other start are routed to the window.
    QObject::connect(&first, &SingleInstance::activationRequested, &window, &MainWindow::activateFromOtherInstance);
    QSignalSpy opened(&window, &MainWindow::songPathRequested);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window is minimised so that the activation's restore is visible to the test.
    window.showMinimized();
    ASSERT_TRUE(qtt::waitFor([&] { return window.isMinimized(); }));

    // The song does not exist: the window says so in a warning, closed here.
    QString warning;
    // Every 20 ms the timer checks for a modal message box, keeps its text and accepts it, so the
    // warning does not stay open.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warning = box->text();
            box->accept();
        }
    });
    closer.start(20);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    second.setProcessEnvironment(env);
    // The relative song name is resolved against this directory.
    second.setWorkingDirectory(dir_.path());
    // SORVANE_PROGRAM is the path of the built program, supplied at build time.
    second.start(QStringLiteral(SORVANE_PROGRAM), {QStringLiteral("练习 曲.mp3")});
    ASSERT_TRUE(second.waitForStarted());
    // The window must answer while the second start waits, so poll the event loop.
    ASSERT_TRUE(qtt::waitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    ASSERT_TRUE(qtt::waitFor([&] { return !window.isMinimized(); }));
    ASSERT_EQ(opened.count(), 1);
    // The relative name arrives as an absolute path inside the working directory.
    EXPECT_EQ(opened.at(0).at(0).toString(), dir_.filePath(QStringLiteral("练习 曲.mp3")));
    ASSERT_TRUE(qtt::waitFor([&] { return !warning.isEmpty(); }));
    // The warning names that full path.
    EXPECT_TRUE(warning.contains(dir_.filePath(QStringLiteral("练习 曲.mp3"))));
}

} // namespace
