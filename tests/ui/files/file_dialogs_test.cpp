/*
 * Tests pickSaveFile by answering the dialog it opens with callbacks that run once that dialog is
 * on screen. Each test registers its answer before calling pick, because pick blocks inside the
 * dialog until it closes. The fixture gives a temporary folder for the suggested paths and a
 * parent widget for the dialog. Between them the tests check four things: the dialog's title and
 * that it is the toolkit's own, the suggested name shown in the name field, the default suffix
 * added to a typed name, and the question asked before an existing file is replaced.
 */
#include "file_dialog_driver.h"
#include "ui/files/file_dialogs.h"
#include "ui_test_support.h"

#include <QMessageBox>

#include <memory>

namespace {

class FileDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(dir_.isValid());
    }
    QString pick(const QString& suggested)
    {
        return pickSaveFile(parent_.get(), QStringLiteral("导出 MP3"), suggested, QStringLiteral("MP3 文件 (*.mp3)"),
                            QStringLiteral("mp3"));
    }
    QTemporaryDir dir_;
    // Member initializers run before SetUp, so the comma expression creates the application first;
    // building a QWidget with no application object would abort the test.
    std::unique_ptr<QWidget> parent_ = (ensureUiApp(), std::make_unique<QWidget>());
};

TEST_F(FileDialogsTest, SaveDialogIsTheToolkitsOwnWithTitleAndSuggestion)
{
    QString title, typed;
    bool native = true;
    // native starts as true, so the check below also fails when this callback never runs. Escape
    // cancels the dialog, which makes pick return an empty string.
    answerNextFileDialog([&](QFileDialog* d) {
        title = d->windowTitle();
        native = !d->testOption(QFileDialog::DontUseNativeDialog);
        typed = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    // The suggestion has two dots, and the name field must show it whole, not cut at the first
    // dot.
    EXPECT_EQ(pick(dir_.filePath(QStringLiteral("歌.ab.mp3"))), QString());
    EXPECT_EQ(title, QStringLiteral("导出 MP3"));
    EXPECT_FALSE(native);
    EXPECT_EQ(typed, QStringLiteral("歌.ab.mp3"));
}

TEST_F(FileDialogsTest, TypedNameGetsTheDefaultSuffixInTheSuggestedFolder)
{
    // The name is typed without a suffix. The result is 练习.mp3 in the folder of the suggested
    // path, here dir_.
    answerNextFileDialogWith(QStringLiteral("练习"));
    EXPECT_EQ(pick(dir_.filePath(QStringLiteral("歌.mp3"))), dir_.filePath(QStringLiteral("练习.mp3")));
}

TEST_F(FileDialogsTest, ExistingFileAsksBeforeReplacing)
{
    const QString existing = dir_.filePath(QStringLiteral("old.mp3"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    struct Case {
        QMessageBox::StandardButton answer;
        bool chosen;
    };
    // Two cases are tried in turn against the same existing file. No keeps the file dialog open,
    // so the test then escapes it and pick returns empty. Yes makes pick return the existing path.
    for (const Case& c : {Case{QMessageBox::No, false}, Case{QMessageBox::Yes, true}}) {
        bool asked = false;
        answerNextFileDialog([&](QFileDialog* d) {
            // The box handler is registered only once the file dialog is up. Typing the existing
            // name is what brings the box up.
            answerNextBox([&, d](QMessageBox* box) {
                asked = true;
                box->button(c.answer)->click();
                if (!c.chosen) // refusing leaves the dialog open
                    QTimer::singleShot(0, d, [d] { QTest::keyClick(d, Qt::Key_Escape); });
            });
            typeIntoFileDialog(d, QStringLiteral("old.mp3"));
        });
        EXPECT_EQ(pick(dir_.filePath(QStringLiteral("歌.mp3"))), c.chosen ? existing : QString());
        EXPECT_TRUE(asked);
    }
}

} // namespace
