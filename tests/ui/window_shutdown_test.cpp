#include "audio/waveform_builder.h"
#include "key/key_worker.h"
#include "ui/main_window.h"

#include "qt_test_app.h"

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

// Holds a waveform build inside the core until released.
struct BuildGate {
    std::binary_semaphore running{0};
    std::binary_semaphore release{0};
    std::atomic<bool> armed{true};

    static void onProgress(void* user, const sorvane_waveform*, int)
    {
        auto* g = static_cast<BuildGate*>(user);
        if (g->armed.exchange(false)) {
            g->running.release();
            g->release.acquire();
        }
    }
};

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
    BuildGate gate;
    WaveformBuilder::setProgressObserver(&BuildGate::onProgress, &gate);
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
