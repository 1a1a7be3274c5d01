/*
 * Drives the whole MainWindow on a generated six-second piano piece with tonic 0, which is
 * expected to come out as C major. The test opens the song and clicks the header's key mark to
 * open the key dialog, then waits for detection to preselect a key before pressing OK. A 10 ms
 * driver timer inspects the modal dialog, and a 60 s single-shot guard rejects the dialog, so a
 * stuck detection fails the test instead of hanging it. The test finally checks the preselected
 * cell, the stored detected and user keys, and the header text.
 */
#include "audio/audio_engine.h"
#include "library/library.h"
#include "ui/window/main_window.h"

#include "key_fixtures.h"
#include "qt_test_app.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The whole window: the open song's key mark opens the dialog, detection
// preselects the key, and OK shows it in the header.
TEST(KeyDetectionWindowTest, HeaderMarkOpensTheDialogAndTheDetectedKeyShowsAfterOk)
{
    // The application must exist before any widget is made.
    qtt::app();
    kfx::Piece p;
    p.tonic = 0;
    p.seconds = 6.0;
    p.secondsPerChord = 1.5;
    p.instrument = kfx::Instrument::Piano;
    const QString song = QString::fromStdString(kfx::write("kq_window_c_major.wav", p));
    ASSERT_FALSE(song.isEmpty());

    auto window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->openSongPath(song);
    // Opening is asynchronous, so the test waits up to 10 s for the engine to report the path.
    ASSERT_TRUE(qtt::waitFor([&] { return window->engine()->currentPath() == song; }, 10000));
    QLabel* mark = window->ui().wave.subtitleLabel;
    // Detection may already have run: its estimate shows marked as one.
    ASSERT_TRUE(qtt::waitFor([&] { return mark->text() == QStringLiteral("1=?") || mark->text() == QStringLiteral("1=\u2248C"); }));
    window->engine()->pause();

    // Drives the modal dialog: waits for the detected key to be preselected, then OK.
    QString preselected;
    // Once OK is clicked, the timer keeps firing until the dialog closes; closed stops it from
    // acting again.
    bool closed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (closed || !d || !d->isVisible())
            return;
        QPushButton* ok = nullptr;
        bool detecting = false;
        // One pass reads the checked keyCell's keyId as the preselection, finds the "确定" button,
        // and notes whether a button still reads "正在识别…", which means detection is running.
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->objectName() == QStringLiteral("keyCell") && b->isChecked())
                preselected = b->property("keyId").toString();
            if (b->text() == QStringLiteral("确定"))
                ok = b;
            if (b->text() == QStringLiteral("正在识别…"))
                detecting = true;
        }
        const LibraryTrack* t = window->library().trackByPath(song);
        // OK waits until detection has finished and its key is stored on the track; pressing it
        // earlier would store whatever cell was checked before the result.
        if (!ok || detecting || !t || t->detectedKey.isEmpty())
            return;
        closed = true;
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    });
    QTimer guard;
    guard.setSingleShot(true);
    // Rejecting closes the dialog, so the click below returns with closed still false and the
    // assertion reports the timeout.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            d->reject();
    });
    driver.start(10);
    guard.start(60000);
    // The click opens the modal dialog and returns only once the dialog is closed; both timers run
    // inside its event loop.
    QTest::mouseClick(mark, Qt::LeftButton, {}, mark->rect().center());
    ASSERT_TRUE(closed) << "the dialog did not show a detected key in time";

    EXPECT_EQ(preselected, QStringLiteral("C_major"));
    const LibraryTrack* t = window->library().trackByPath(song);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->detectedKey, QStringLiteral("C_major"));
    // OK turns the preselected detected key into the user's key, which the header then shows
    // without the estimate mark.
    EXPECT_EQ(t->userKey, QStringLiteral("C_major"));
    EXPECT_EQ(mark->text(), QStringLiteral("1=C"));
}

} // namespace
