#include "audio/waveform_builder.h"

#include "fixtures.h"
#include "sorvane_core.h"
#include "core_test_app.h"
#include "waveform_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <vector>

namespace {

struct Result {
    QString path;
    QList<float> mins;
    QList<float> maxs;
    qint64 durationMs = -1;
};

class WaveformBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::coreApp();
        builder_ = new WaveformBuilder;
        builder_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, builder_, &QObject::deleteLater);
        // Queued to this thread, the way the window receives results.
        QObject::connect(builder_, &WaveformBuilder::finished, &receiver_,
                         [this](const QString& path, const QList<float>& mins, const QList<float>& maxs, qint64 ms) {
                             results_.push_back({path, mins, maxs, ms});
                         });
        thread_.start();
    }

    void TearDown() override
    {
        WaveformBuilder::setProgressObserver(nullptr, nullptr);
        if (thread_.isRunning()) {
            builder_->cancel();
            thread_.quit();
            thread_.wait();
        }
    }

    void request(const QString& path) { builder_->request(path); }

    static QString song(const char* name, double seconds)
    {
        fx::Tone t;
        t.seconds = seconds;
        t.channels = 1;
        return QString::fromStdString(fx::tone(name, t));
    }

    bool waitForResult() { return QTest::qWaitFor([this] { return !results_.empty(); }, 10000); }

    QThread thread_;
    WaveformBuilder* builder_ = nullptr;
    QObject receiver_;
    std::vector<Result> results_;
};

TEST_F(WaveformBuilderTest, OnlyTheNewestRequestIsDelivered)
{
    const QString a = song("a.flac", 10);
    const QString b = song("b.flac", 2);
    wfx::BuildGate gate;
    WaveformBuilder::setProgressObserver(&wfx::BuildGate::onProgress, &gate);
    request(a);
    ASSERT_TRUE(gate.running.try_acquire_for(std::chrono::seconds(10)));
    request(b); // cancels A while the core is inside its build
    gate.release.release();

    ASSERT_TRUE(waitForResult());
    QTest::qWait(50); // a late result for A would have arrived by now
    ASSERT_EQ(results_.size(), 1u);
    const Result& r = results_.front();
    EXPECT_EQ(r.path, b);
    EXPECT_EQ(r.mins.size(), SORVANE_WAVEFORM_BINS);
    EXPECT_EQ(r.maxs.size(), SORVANE_WAVEFORM_BINS);
    EXPECT_NEAR(double(r.durationMs), 2000.0, 60.0);
    // A steady tone: every bin reaches close to full scale on one side.
    for (int b : {0, 1024, SORVANE_WAVEFORM_BINS - 1})
        EXPECT_GT(std::max(-r.mins[b], r.maxs[b]), 0.9f) << "bin " << b;
}

TEST_F(WaveformBuilderTest, UndecodableFileGivesEmptyPeaks)
{
    const QString junk = QString::fromStdString(fx::randomBytes("junk.flac", 4096));
    request(junk);
    ASSERT_TRUE(waitForResult());
    const Result& r = results_.front();
    EXPECT_EQ(r.path, junk);
    EXPECT_TRUE(r.mins.isEmpty());
    EXPECT_TRUE(r.maxs.isEmpty());
    EXPECT_EQ(r.durationMs, 0);
}

// The window waits 3 s for the thread at shutdown.
TEST_F(WaveformBuilderTest, CancelLetsTheThreadStopDuringABuild)
{
    const QString longSong = song("long.flac", 10);
    wfx::BuildGate gate;
    WaveformBuilder::setProgressObserver(&wfx::BuildGate::onProgress, &gate);
    request(longSong);
    ASSERT_TRUE(gate.running.try_acquire_for(std::chrono::seconds(10)));

    QElapsedTimer clock;
    clock.start();
    builder_->cancel();
    thread_.quit();
    gate.release.release();
    EXPECT_TRUE(thread_.wait(3000));
    EXPECT_LT(clock.elapsed(), 3000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(results_.empty());
}

// Skipping through songs: builds of songs already left must not hold up the
// current one. The superseded request here is a FIFO nobody writes to, which
// would block its build for ever if it were opened at all.
TEST_F(WaveformBuilderTest, SupersededRequestsReturnWithoutReadingTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath("left.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString current = song("current.flac", 1);

    // Hold the builder's thread so all requests are queued before the first runs.
    std::binary_semaphore hold{0};
    QMetaObject::invokeMethod(builder_, [&hold] { hold.acquire(); }, Qt::QueuedConnection);
    request(fifo);
    request(fifo);
    request(current);
    hold.release();

    const bool delivered = waitForResult();
    // Let a build stuck on the FIFO end, whatever happened.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
    ASSERT_TRUE(delivered);
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_EQ(results_.front().path, current);
    EXPECT_EQ(results_.front().mins.size(), SORVANE_WAVEFORM_BINS);
}

} // namespace
