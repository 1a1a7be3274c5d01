// A look at the group folders that has to leave something out (a folder it may
// not read, a song file it may not open, a link to a drive that is gone) says
// so in the window's notice, with how many and why, and keeps what it knew.
#include "ui/window/main_window.h"

#include "library/library.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/browser/library_browser.h"
#include "ui/common/transient_notice.h"
#include "ui/window/main_window_ui.h"
#include "unprivileged_rerun.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

class ScanSkipsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override
    {
        // Open again, so the temporary folder can be removed.
        for (const QString& p : locked_)
            ::chmod(QFile::encodeName(p).constData(), 0755);
        if (window_)
            window_->close();
        window_.reset();
        QSettings().remove(QStringLiteral("library/homePaths"));
    }

    QString song(const QString& rel)
    {
        fx::Tone t;
        t.seconds = 0.5;
        const QString dst = dir_.filePath(rel);
        QDir().mkpath(QFileInfo(dst).path());
        EXPECT_TRUE(QFile::copy(QString::fromStdString(fx::tone("scan_skip.wav", t)), dst)) << rel.toStdString();
        return dst;
    }
    void lock(const QString& path)
    {
        locked_ << path;
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    }
    void unlock(const QString& path)
    {
        locked_.removeAll(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }

    QString noticeShown() const
    {
        TransientNotice* n = window_->notice();
        return n && n->isVisible() ? n->text() : QString();
    }
    QStringList listed() const
    {
        QStringList out;
        QTreeWidget* list = window_->ui().songs.playlistView;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    // F5 as the user presses it, on the window with the focus.
    void pressF5()
    {
        window_->notice()->hide();
        QTest::keyClick(window_.get(), Qt::Key_F5);
    }

    QTemporaryDir dir_;
    QStringList locked_;
    std::unique_ptr<qtt::ModalCanceller> boxes_ = std::make_unique<qtt::ModalCanceller>();
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ScanSkipsLive, ALookThatLeavesSomethingOutSaysHowManyAndWhy)
{
    if (rerunWithoutRoot())
        return;
    const QString group = dir_.filePath(QStringLiteral("分组"));
    song(QStringLiteral("分组/好的.wav"));
    const QString inLocked = song(QStringLiteral("分组/锁住的/里面.wav"));
    const QString lockedDir = QFileInfo(inLocked).path();
    QSettings().setValue(QStringLiteral("library/homePaths"), QStringList{group});

    window_ = std::make_unique<MainWindow>();
    window_->resize(1100, 720);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    ASSERT_TRUE(qtt::waitFor([&] {
        return window_->library().trackByPath(inLocked) && !window_->browser()->isScanning();
    }, 20000));
    EXPECT_EQ(noticeShown(), QString()) << "a tree read whole is no news";

    // Things a copied disk or an unplugged drive leave behind.
    lock(lockedDir);
    const QString unreadable = song(QStringLiteral("分组/别人的.wav"));
    lock(unreadable);
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("没插上的硬盘/专辑")), group + QStringLiteral("/外接硬盘")));
    ASSERT_TRUE(QFile::link(dir_.filePath(QStringLiteral("没插上的硬盘/现场")), group + QStringLiteral("/现场")));

    struct Step {
        const char* name;
        std::function<void()> change;
        const char* notice;
    };
    const Step steps[] = {
        {"a folder, a song file and two links refused", [] {},
         "扫描跳过了 4 项：1 个无法读取的文件夹，1 个无法读取的文件，2 个失效的链接"},
        {"the folder open again, one link gone", [&] {
             unlock(lockedDir);
             QFile::remove(group + QStringLiteral("/现场"));
         },
         "扫描跳过了 2 项：1 个无法读取的文件，1 个失效的链接"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        pressF5();
        EXPECT_TRUE(qtt::waitFor([&] { return noticeShown() == QString::fromUtf8(s.notice); }, 20000))
            << "shown: \"" << noticeShown().toStdString() << '"';
        if (s.notice == steps[0].notice) {
            QDir().mkpath(screenshotDir());
            EXPECT_TRUE(window_->grab().save(screenshotDir() + QStringLiteral("/scan_skipped_notice.png")));
        }
    }
    // Nothing below what was refused is taken as deleted, and the refused file is no song.
    ASSERT_TRUE(qtt::waitFor([&] { return !window_->browser()->isScanning(); }, 20000));
    EXPECT_NE(window_->library().trackByPath(inLocked), nullptr);
    EXPECT_EQ(window_->library().trackByPath(unreadable), nullptr);
    EXPECT_FALSE(listed().contains(QStringLiteral("别人的"))) << listed().join(u'|').toStdString();
}

} // namespace
