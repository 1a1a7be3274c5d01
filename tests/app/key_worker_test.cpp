#include "key/key_worker.h"

#include "fixtures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Report {
    QString path;
    QString keyId;
    bool uncertain;
    QThread* thread;
};

TEST(KeyWorker, QueuedAnalysesReportInOrderOnTheCallersThread)
{
    std::unique_ptr<QCoreApplication> app;
    int argc = 1;
    char name[] = "key_worker_test";
    char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    fx::Progression p;
    p.tonic = 5;
    p.octave = 5;
    const QString good = QString::fromStdString(fx::progression("worker_f.wav", p));
    const QString bad = QString::fromStdString(fx::randomBytes("worker_bad.flac", 4096));

    QThread thread;
    auto* worker = new KeyWorker;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    QList<Report> reports;
    QEventLoop loop;
    QObject receiver;
    QObject::connect(worker, &KeyWorker::finished, &receiver,
                     [&](const QString& path, const QString& keyId, bool uncertain) {
                         reports.append({path, keyId, uncertain, QThread::currentThread()});
                         if (reports.size() == 2)
                             loop.quit();
                     });
    for (const QString& path : {good, bad}) {
        ASSERT_TRUE(QMetaObject::invokeMethod(worker, "analyze", Qt::QueuedConnection, Q_ARG(QString, path)));
    }
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();

    thread.quit();
    ASSERT_TRUE(thread.wait(3000));

    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].path, good);
    EXPECT_EQ(reports[0].keyId, "F_major");
    EXPECT_EQ(reports[1].path, bad);
    EXPECT_EQ(reports[1].keyId, QString());
    EXPECT_FALSE(reports[1].uncertain);
    for (const Report& r : reports)
        EXPECT_EQ(r.thread, QThread::currentThread());
}

} // namespace
