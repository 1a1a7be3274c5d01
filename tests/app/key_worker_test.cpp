/*
 * Checks KeyWorker as it runs on its own thread: analyses queued by name report back on the
 * caller's thread in the order asked, with tuningFound just before finished and neither signal for
 * an unreadable file. StalledPipe feeds a FIFO from a writer thread whose steps are driven by
 * flags under one mutex and condition variable, so a test can leave the worker blocked in a read.
 * It then checks that cancel lets the thread be joined with no signal emitted, and that a
 * cancelled worker ignores later analyze calls.
 */
#include "key/key_worker.h"

#include "fixtures.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The arguments of one finished signal, plus the thread the slot ran on.
struct Report {
    QString path;
    QString keyId;
    bool uncertain;
    QThread* thread;
};

TEST(KeyWorker, QueuedAnalysesReportInOrderOnTheCallersThread)
{
    qtt::coreApp();

    // Tonic 5 is F, which the first report must name.
    fx::Progression p;
    p.tonic = 5;
    p.octave = 5;
    const QString good = QString::fromStdString(fx::progression("worker_f.wav", p));
    // Random bytes under a flac name must fail, yielding an empty key id and no tuning.
    const QString bad = QString::fromStdString(fx::randomBytes("worker_bad.flac", 4096));

    QThread thread;
    auto* worker = new KeyWorker;
    worker->moveToThread(&thread);
    // deleteLater runs once the thread's loop ends, so the worker is deleted on its own thread
    // after thread.quit().
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    QList<Report> reports;
    QStringList order; // tunings and results as they arrive
    // The sentinel 99 lies far outside the 3-cent check below, so a missing tuningFound fails the
    // test.
    double cents = 99.0;
    QEventLoop loop;
    // receiver lives on the test thread, so the worker's signals are queued and delivered there
    // while loop runs.
    QObject receiver;
    QObject::connect(worker, &KeyWorker::tuningFound, &receiver, [&](const QString& path, double c) {
        order.append("tuning " + path);
        cents = c;
    });
    QObject::connect(worker, &KeyWorker::finished, &receiver,
                     [&](const QString& path, const QString& keyId, bool uncertain) {
                         order.append("key " + path);
                         reports.append({path, keyId, uncertain, QThread::currentThread()});
                         if (reports.size() == 2)
                             loop.quit();
                     });
    for (const QString& path : {good, bad}) {
        // A queued invocation by name only succeeds when analyze is invokable through the
        // meta-object system; the two calls run in the order they were posted.
        ASSERT_TRUE(QMetaObject::invokeMethod(worker, "analyze", Qt::QueuedConnection, Q_ARG(QString, path)));
    }
    // The 20 s timer ends the loop even if fewer than two reports arrive, and the size check then
    // fails.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();

    // The worker thread is stopped and joined before any result is checked.
    thread.quit();
    ASSERT_TRUE(thread.wait(3000));

    ASSERT_EQ(reports.size(), 2);
    // The tuning comes just before its key; a failed file has none.
    EXPECT_EQ(order, QStringList({"tuning " + good, "key " + good, "key " + bad}));
    EXPECT_NEAR(cents, 0.0, 3.0);
    EXPECT_EQ(reports[0].path, good);
    EXPECT_EQ(reports[0].keyId, "F_major");
    EXPECT_EQ(reports[1].path, bad);
    EXPECT_EQ(reports[1].keyId, QString());
    EXPECT_FALSE(reports[1].uncertain);
    for (const Report& r : reports)
        EXPECT_EQ(r.thread, QThread::currentThread());
}

// Feeds a WAV stream into a named pipe the way a stalled network share would:
// the first seconds at once, more only when asked, and never the end.
class StalledPipe {
public:
    // Removes a leftover entry first, because mkfifo fails on an existing path; the writer thread
    // starts only when the FIFO was made.
    explicit StalledPipe(std::string path) : path_(std::move(path))
    {
        ::unlink(path_.c_str());
        ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
        if (ok_)
            writer_ = std::thread([this] { run(); });
    }
    ~StalledPipe() { close(); }

    bool ok() const { return ok_; }
    bool firstPartWritten() const { return firstPart_.load(); }
    // Lets the writer send two more seconds, at most once.
    void giveMore() { signal(more_); }
    // Ends the stream: a reader still waiting sees the end of the file.
    void close()
    {
        signal(closing_);
        if (writer_.joinable())
            writer_.join();
        ::unlink(path_.c_str());
    }

private:
    static constexpr int kRate = 44100;

    // The flag is set under the mutex before the notify, so a wait in run cannot miss the change.
    void signal(bool& flag)
    {
        std::lock_guard lock(mutex_);
        flag = true;
        changed_.notify_all();
    }

    // Produces 16-bit little-endian mono samples of a 440 Hz sine, seconds·kRate of them (5 s
    // gives 441000 bytes). written_ carries the phase across calls.
    std::vector<char> samples(double seconds)
    {
        std::vector<char> bytes(size_t(seconds * kRate) * 2);
        for (size_t i = 0; i < bytes.size() / 2; ++i) {
            const auto v = int16_t(8000 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(written_++) / kRate));
            bytes[2 * i] = char(v & 0xff);
            bytes[2 * i + 1] = char((v >> 8) & 0xff);
        }
        return bytes;
    }

    // Loops because a pipe write may take only part of the buffer. With SIGPIPE ignored, a write
    // after the reader leaves returns an error instead of ending the process.
    bool writeAll(int fd, const std::vector<char>& bytes)
    {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                return false; // the reader has gone
            at += size_t(n);
        }
        return true;
    }

    void run()
    {
        // Open without blocking, so that a reader that never comes cannot hang the test.
        int fd = -1;
        // Opening a FIFO write-only without blocking fails while no reader has it open, so the
        // writer retries every 5 ms until the 60 s deadline, and stops early if close() is called.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
            std::unique_lock lock(mutex_);
            if (closing_)
                return;
            fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                changed_.wait_for(lock, std::chrono::milliseconds(5));
        }
        if (fd < 0)
            return;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // A WAV header that promises ten minutes of 16-bit mono.
        const uint32_t dataBytes = 600u * kRate * 2;
        // A canonical 44-byte header; put writes n bytes of v little-endian at offset at.
        std::vector<char> header(44);
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                header[at + size_t(i)] = char((v >> (8 * i)) & 0xff);
        };
        std::memcpy(header.data(), "RIFF", 4);
        // The RIFF size counts everything after this field: the 36 remaining header bytes plus the
        // data.
        put(4, 36 + dataBytes, 4);
        std::memcpy(header.data() + 8, "WAVEfmt ", 8);
        // The fmt chunk is 16 bytes and describes PCM format 1 with one channel at kRate. Byte
        // rate is kRate·2 and block align is 2 bytes for 16-bit samples.
        put(16, 16, 4);
        put(20, 1, 2);
        put(22, 1, 2);
        put(24, kRate, 4);
        put(28, kRate * 2, 4);
        put(32, 2, 2);
        put(34, 16, 2);
        std::memcpy(header.data() + 36, "data", 4);
        // The data size promises 600 s, but only 5 s (plus 2 if asked) are ever written, so the
        // reader keeps expecting more.
        put(40, dataBytes, 4);
        bool alive = writeAll(fd, header) && writeAll(fd, samples(5.0));
        // Set even if a write failed, so the test's wait ends either way.
        firstPart_ = true;
        std::unique_lock lock(mutex_);
        // The writer sleeps here until giveMore or close.
        changed_.wait(lock, [this] { return more_ || closing_; });
        if (alive && more_ && !closing_) {
            // The mutex is released during the write, so signal() and close() are not held up
            // while the pipe is full.
            lock.unlock();
            writeAll(fd, samples(2.0));
            lock.lock();
        }
        // fd stays open until close(), so the reader never sees the end of the file on its own.
        changed_.wait(lock, [this] { return closing_; });
        ::close(fd);
    }

    std::string path_;
    bool ok_ = false;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // more_ and closing_ are guarded by mutex_; firstPart_ is atomic because the test thread polls
    // it without the lock; written_ is touched only by the writer thread.
    bool more_ = false;
    bool closing_ = false;
    std::atomic<bool> firstPart_{false};
    uint64_t written_ = 0;
};

TEST(KeyWorker, CancelStopsAStalledReadSoTheThreadCanBeJoined)
{
    qtt::coreApp();
    // The reader goes away while the writer may still be writing.
    const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
    StalledPipe pipe(fx::pathFor("stalled_share.wav"));
    ASSERT_TRUE(pipe.ok());
    const QString path = QString::fromStdString(fx::pathFor("stalled_share.wav"));

    QThread thread;
    auto* worker = new KeyWorker;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    std::atomic<int> reports{0};
    // Direct connections count on the worker thread, since the test thread runs no event loop
    // here; the counter is atomic for that reason.
    QObject::connect(worker, &KeyWorker::finished, worker, [&] { ++reports; }, Qt::DirectConnection);
    QObject::connect(worker, &KeyWorker::tuningFound, worker, [&] { ++reports; }, Qt::DirectConnection);
    thread.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(worker, "analyze", Qt::QueuedConnection, Q_ARG(QString, path)));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until the header and first five seconds are in the pipe, so cancel comes after the
    // analysis has data to read.
    while (!pipe.firstPartWritten() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(pipe.firstPartWritten());

    // What the window does at shutdown. The read in progress returns with the
    // next data; without a check between blocks it would wait on the pipe for good.
    worker->cancel();
    pipe.giveMore();
    thread.quit();
    const bool joined = thread.wait(QDeadlineTimer(30000));
    pipe.close(); // ends the stream, so that a failing run still ends
    // Once the pipe is closed the read returns, so this unbounded wait only serves to join a
    // thread that missed the deadline.
    if (!joined)
        thread.wait();
    std::signal(SIGPIPE, oldPipeHandler);
    EXPECT_TRUE(joined);
    // A cancelled analysis emits neither finished nor tuningFound.
    EXPECT_EQ(reports.load(), 0);
}

TEST(KeyWorker, ACancelledWorkerAnalysesNothingMore)
{
    qtt::coreApp();
    fx::Progression p;
    p.tonic = 2;
    p.octave = 5;
    const QString path = QString::fromStdString(fx::progression("worker_after_cancel.flac", p));
    // Here the worker lives on the test thread, so analyze runs synchronously and the connected
    // lambda runs before analyze returns.
    KeyWorker worker;
    int reports = 0;
    QObject::connect(&worker, &KeyWorker::finished, &worker, [&] { ++reports; });
    worker.analyze(path);
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(worker.isCancelled());
    worker.cancel();
    EXPECT_TRUE(worker.isCancelled());
    // After cancel, analyze returns without emitting finished.
    worker.analyze(path);
    EXPECT_EQ(reports, 1);
}

} // namespace
