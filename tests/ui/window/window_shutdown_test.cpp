#include "audio/waveform_builder.h"
#include "key/key_worker.h"
#include "ui/window/main_window.h"

#include "qt_test_app.h"
#include "waveform_fixtures.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>

namespace {

// Closing while a waveform is built and a key is detected: the window closes at
// once, both threads end within the window's wait, and nothing is left running (a
// running QThread destroyed would abort the program).
TEST(WindowShutdown, CloseDuringWaveformBuildAndKeyDetectionEndsBothThreads)
{
    qtt::app();
    fx::Tone t;
    t.seconds = 20;
    const QString song = QString::fromStdString(fx::tone("shutdown_long.flac", t));
    ASSERT_FALSE(song.isEmpty());

    auto window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QPointer<QThread> waveThread = window->waveThread();
    QPointer<QThread> keyThread = window->keyThread();

    QSignalSpy built(window->waveformBuilder(), &WaveformBuilder::finished);
    wfx::BuildGate gate;
    WaveformBuilder::setProgressObserver(&wfx::BuildGate::onProgress, &gate);
    QMetaObject::invokeMethod(window->waveformBuilder(), "build", Qt::QueuedConnection, Q_ARG(QString, song));
    QMetaObject::invokeMethod(window->keyWorker(), "analyze", Qt::QueuedConnection, Q_ARG(QString, song));
    ASSERT_TRUE(gate.running.try_acquire_for(std::chrono::seconds(20)));

    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    // The build notices the cancel as soon as it goes on.
    gate.release.release();

    QElapsedTimer clock;
    clock.start();
    window.reset();
    EXPECT_LT(clock.elapsed(), 3000);
    WaveformBuilder::setProgressObserver(nullptr, nullptr);
    // Both threads were joined and destroyed with the window, not left behind.
    EXPECT_TRUE(waveThread.isNull());
    EXPECT_TRUE(keyThread.isNull());
    // The build was cancelled, not finished.
    EXPECT_EQ(built.count(), 0);
}

} // namespace
