// The practice ladder chosen in the real export dialog: the fields the user
// sets reach the file, the file is as long as the dialog said, and cancelling
// leaves nothing behind. Pictures of the dialog in the default and dark looks.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "file_dialog_driver.h"
#include "sound_servers.h"
#include "ui/export/export_controller.h"
#include "ui/looks/look.h"
#include "ui/transport/transport_controller.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressDialog>
#include <QSettings>
#include <QSpinBox>

#include <memory>

namespace {

// Runs act on the first visible modal widget with this title, skipping file dialogs. It polls
// every 10 ms because the dialog runs its own event loop, so it must be armed before the call that
// opens it. The timer stops before act runs, so a tick during act cannot run it twice. If no such
// dialog ever shows, the timer keeps polling.
void onNextDialog(const QString& title, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || qobject_cast<QFileDialog*>(w) || w->windowTitle() != title)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(10);
}

// Records the next message box's text and closes it.
void recordNextBox(QString* text)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        // The box closes by a click on its first button, whatever role that button has; text must
        // stay valid until then.
        box->buttons().first()->click();
    });
    timer->start(10);
}

// Replaces a spin box's value the way a user types it.
void typeValue(QSpinBox* box, int value)
{
    box->setFocus();
    // Selecting all first makes the typed digits replace the old value instead of adding to it.
    // Tab then takes focus away, so the box finishes editing as it does after a user's entry.
    box->selectAll();
    QTest::keyClicks(box, QString::number(value));
    QTest::keyClick(box, Qt::Key_Tab);
}

class LadderExportLive : public ::testing::TestWithParam<LookId> {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_TRUE(dir_.isValid());
        // The look is stored before the main window is built; the check after showing confirms the
        // window took it up.
        QSettings().setValue("window/appearance", lookToId(GetParam()));
        fx::Tone t;
        t.seconds = 8;
        const std::string src = fx::tone("ladder_ui_440.flac", t);
        ASSERT_FALSE(src.empty());
        // The Chinese file name is the base for the suggested output name checked in the test.
        song_ = dir_.filePath(QStringLiteral("练习曲.flac"));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(src), song_));
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_EQ(currentLook(), GetParam());
        window_->library().addTracks({song_});
        window_->playlist().replacePaths({song_});
        ASSERT_TRUE(window_->transport()->playPath(song_, false, true, true));
        // Marks at 1000 and 3000 ms make the 2 s A–B section that every duration in the test is
        // worked from.
        window_->transport()->onWaveformLoopChanged(1000, 3000);
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
        QSettings().remove(QStringLiteral("window/appearance"));
        // Restoring the default look and style sheet lets the next instance start from Paper.
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    QTemporaryDir dir_;
    QString song_;
    std::unique_ptr<MainWindow> window_;
};

TEST_P(LadderExportLive, TheLadderSetInTheDialogIsWrittenOrCancelledWithoutATrace)
{
    // Only the Paper instance lets the export finish; the Night instance cancels it.
    const bool finish = GetParam() == LookId::Paper;
    QString summary, suggested, message, hint;
    bool settingsOffAtFirst = false;
    onNextDialog(QStringLiteral("导出 MP3"), [&](QWidget* d) {
        auto* choice = d->findChild<QCheckBox*>(QStringLiteral("exportLadder"));
        auto* settings = d->findChild<QWidget*>(QStringLiteral("exportLadderSettings"));
        settingsOffAtFirst = !choice->isChecked() && !settings->isEnabled();
        // Clicked near the left edge, where the check box's indicator sits.
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
        // The first label found in the dialog is taken as the hint.
        hint = d->findChild<QLabel*>()->text();
        typeValue(d->findChild<QSpinBox*>(QStringLiteral("ladderFrom")), 80);
        typeValue(d->findChild<QSpinBox*>(QStringLiteral("ladderStep")), 10);
        typeValue(d->findChild<QSpinBox*>(QStringLiteral("ladderBpm")), 120);
        // Long enough that the cancel comes while it runs.
        if (!finish)
            typeValue(d->findChild<QSpinBox*>(QStringLiteral("ladderRepeats")), 20);
        summary = d->findChild<QLabel*>(QStringLiteral("ladderSummary"))->text();
        const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        d->grab().save(dir + QStringLiteral("/export_ladder_%1.png").arg(lookToId(GetParam())));
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    answerNextFileDialog([&](QFileDialog* d) {
        suggested = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        typeIntoFileDialog(d, QStringLiteral("阶梯"));
    });
    recordNextBox(&message);
    // All three pollers must be armed before this call, because it opens the modal dialogs. It
    // returns while the export may still be running, which the later checks rely on.
    window_->exportController()->onExportMp3();

    EXPECT_TRUE(settingsOffAtFirst);
    EXPECT_TRUE(hint.startsWith(QStringLiteral("将按下列速度逐级重复 A–B 区间"))) << hint.toStdString();
    // 3 steps of 4 clicks at 120 BPM (2 s) and twice the 2 s section: 7 + 6.44 + 6 s.
    // With 20 repeats: 6 s of clicks and 20 times 2.5 + 2.22 + 2 s.
    EXPECT_EQ(summary, QStringLiteral("共 3 级：80 · 90 · 100 %，约 %1").arg(finish ? "00:19" : "02:20"));
    EXPECT_EQ(suggested, QStringLiteral("练习曲.ladder.mp3"));
    const QString out = dir_.filePath(QStringLiteral("阶梯.mp3"));
    if (finish) {
        ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 60000));
        EXPECT_EQ(message, QStringLiteral("已导出 %1").arg(out));
        EXPECT_NEAR(an::decode(out.toStdString()).seconds(), 7.0 + (2.0 + 2 * 2.0 / 0.9) + 6.0, 0.1);
        return;
    }
    // The 20 repeats keep the export running after the dialogs are done, so the cancel can reach
    // it.
    ASSERT_TRUE(window_->exportController()->isExporting());
    QProgressDialog* progress = window_->exportController()->progressDialog();
    ASSERT_TRUE(progress);
    for (auto* b : progress->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消"))
            QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 30000));
    EXPECT_EQ(message, QStringLiteral("已取消导出"));
    // Only the source song may remain, so a cancelled export leaves no output file.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("练习曲.flac")});
}

INSTANTIATE_TEST_SUITE_P(Looks, LadderExportLive, ::testing::Values(LookId::Paper, LookId::Night),
                         [](const auto& info) { return lookToId(info.param).toStdString(); });

} // namespace
