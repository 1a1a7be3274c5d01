/*
 * Checks the help menu's dialogs on a shown MainWindow: the shortcut list and the about box as
 * message boxes, each licence or notice document in a read-only text viewer, and the fallback text
 * when a document cannot be read. Every dialog is modal, so whileModal queues the inspection
 * before opening it and then closes the dialog from inside its own event loop. The document cases
 * are reached two ways: through the window's menu actions, and through a separate HelpDialogs
 * pointed at the licenses folder beside the built program.
 */
#include "ui/dialogs/help_dialogs.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs `open` (which shows a modal dialog and returns when it closes), inspects the
// dialog with `look` while it is open, then closes it with its accept button.
void whileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& look)
{
    bool seen = false;
    // Queued with a zero timeout so it runs inside the modal loop that open() starts. Code placed
    // after open() would only run once the dialog had already closed.
    QTimer::singleShot(0, [&] {
        qtt::waitFor([] { return QApplication::activeModalWidget() != nullptr; });
        QWidget* dialog = QApplication::activeModalWidget();
        // If no modal widget ever shows up, nothing is inspected and seen stays false, so the
        // expectation below fails.
        if (!dialog)
            return;
        seen = true;
        look(dialog);
        // A message box is closed through its Ok button; any other dialog through the first push
        // button found, which the viewer test expects to read 确定.
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            box->button(QMessageBox::Ok)->click();
        else if (auto* d = qobject_cast<QDialog*>(dialog))
            d->findChild<QPushButton*>()->click();
    });
    // Blocks until the queued lambda clicks the dialog shut.
    open();
    EXPECT_TRUE(seen);
}

class HelpDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        window_ = std::make_unique<MainWindow>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    std::unique_ptr<MainWindow> window_;
};

TEST_F(HelpDialogsTest, ShortcutListHasItsFiveLines)
{
    whileModal([&] { window_->ui().menus.shortcutsAction->trigger(); },
               [](QWidget* w) {
                   auto* box = qobject_cast<QMessageBox*>(w);
                   ASSERT_NE(box, nullptr);
                   EXPECT_EQ(box->windowTitle(), QStringLiteral("快捷键"));
                   EXPECT_EQ(box->icon(), QMessageBox::Information);
                   EXPECT_EQ(box->buttons().size(), 1);
                   EXPECT_EQ(box->text(), QStringLiteral("空格  播放/暂停\nDelete  从分组文件夹删除\nCtrl+F  搜索全库\n"
                                                         "[ / ]  设置或取消 A / B 点\nM  在播放位置分段\n, / .  上一段落 / 下一段落\n"
                                                         "1–9  循环第 1–9 个段落\n单击波形右上角 1= 可设置原调"));
               });
}

TEST_F(HelpDialogsTest, AboutShowsNameAndVersion)
{
    whileModal([&] { window_->ui().menus.aboutAction->trigger(); },
               [](QWidget* w) {
                   auto* box = qobject_cast<QMessageBox*>(w);
                   ASSERT_NE(box, nullptr);
                   EXPECT_EQ(box->windowTitle(), QStringLiteral("关于Sorvane播放器"));
                   EXPECT_EQ(box->textFormat(), Qt::RichText);
                   EXPECT_TRUE(box->text().contains(QStringLiteral("Sorvane播放器")));
                   EXPECT_TRUE(box->text().contains(QStringLiteral("0.10.244")));
                   EXPECT_TRUE(box->text().contains(QStringLiteral("GPL-3.0-or-later")));
                   EXPECT_FALSE(box->iconPixmap().isNull());
               });
}

struct DocumentCase {
    // A pointer to a member of MenusUi, so one table names the menu action to trigger for each
    // document.
    QAction* MenusUi::*action;
    const char* title;
    const char* mustContain;
};

// The documents the help menu opens are the real texts beside the built program.
TEST_F(HelpDialogsTest, LicenceViewerShowsEachDocumentBesideTheProgram)
{
    // The licenses folder is looked up next to the program path compiled in as SORVANE_PROGRAM,
    // not next to the test binary.
    const QString dir = QFileInfo(QStringLiteral(SORVANE_PROGRAM)).absolutePath() + QStringLiteral("/licenses");
    HelpDialogs help(window_.get(), dir);
    const DocumentCase cases[] = {
        {&MenusUi::privacyAction, "隐私政策", "不收集"},
        {&MenusUi::noticeAction, "声明", "GPL-3.0-or-later"},
        {&MenusUi::programLicenseAction, "Sorvane（GPL v3 或更高版本）", "Version 3, 29 June 2007"},
        {&MenusUi::rubberBandLicenseAction, "Rubber Band（GPL v2 或更高版本）", "Version 2, June 1991"},
        {&MenusUi::soundTouchLicenseAction, "SoundTouch（LGPL v2.1）", "GNU LESSER GENERAL PUBLIC LICENSE"},
        {&MenusUi::lameLicenseAction, "LAME（LGPL v2）", "GNU LIBRARY GENERAL PUBLIC LICENSE"},
        {&MenusUi::ffmpegLicenseAction, "FFmpeg（LGPL）", "GNU LESSER GENERAL PUBLIC LICENSE"},
    };
    // The menu entries reach the viewer (the window's own reads beside the test program).
    for (const DocumentCase& c : cases) {
        // Only the title is checked here; the window's own HelpDialogs decides which folder it
        // reads.
        whileModal([&] { (window_->ui().menus.*c.action)->trigger(); },
                   [&](QWidget* w) { EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title)); });
    }
    const QStringList files{QStringLiteral("PRIVACY.txt"),         QStringLiteral("NOTICE.txt"),
                            QStringLiteral("GPL-3.txt"),           QStringLiteral("GPL-2.txt"),
                            QStringLiteral("SoundTouch-LGPL.txt"), QStringLiteral("LAME-LGPL.txt"),
                            QStringLiteral("FFmpeg-LGPL.txt")};
    // files is indexed in step with cases, so both lists must keep the same order and the same
    // count, seven.
    for (int i = 0; i < files.size(); ++i) {
        const DocumentCase& c = cases[i];
        whileModal([&] { help.showLicenseDocument(QString::fromUtf8(c.title), files[i]); },
                   [&](QWidget* w) {
                       EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
                       EXPECT_EQ(w->size(), QSize(560, 480));
                       auto* text = w->findChild<QPlainTextEdit*>();
                       ASSERT_NE(text, nullptr);
                       EXPECT_TRUE(text->isReadOnly());
                       EXPECT_TRUE(text->toPlainText().contains(QString::fromUtf8(c.mustContain))) << c.title;
                       EXPECT_EQ(w->findChild<QPushButton*>()->text(), QStringLiteral("确定"));
                   });
    }
    // These three texts are only read through licenseText and never shown, so each is checked just
    // for containing "GNU".
    for (const char* other : {"Qt-LGPL-3.txt", "PulseAudio-LGPL.txt", "JACK-LGPL.txt"})
        EXPECT_TRUE(help.licenseText(QString::fromLatin1(other)).contains(QStringLiteral("GNU"))) << other;
}

TEST_F(HelpDialogsTest, MissingDocumentSaysSoUnderItsTitle)
{
    // A folder that does not exist: the viewer still opens under the given title and shows a fixed
    // message instead of the text.
    HelpDialogs help(window_.get(), QStringLiteral("/nonexistent/licenses"));
    whileModal([&] { help.showLicenseDocument(QStringLiteral("声明"), QStringLiteral("NOTICE.txt")); },
               [](QWidget* w) {
                   EXPECT_EQ(w->windowTitle(), QStringLiteral("声明"));
                   EXPECT_EQ(w->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("无法读取该文档。"));
               });
}

} // namespace
