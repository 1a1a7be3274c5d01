#pragma once

// The one QApplication of a widget test program, with a private preference store and
// data directory per process (ctest runs test programs side by side), both emptied
// before every test: a test starts from a new user's state also when a whole
// program runs in one process, not only under ctest (one process a test).

#include "fixtures.h"
#include "main/sorvane_application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QSettings>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace qtt {

// Before each test: no preferences, and a data directory (the library) of its own.
class FreshStatePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshStatePerTest(QString base) : base_(std::move(base)) {}
    void OnTestStart(const ::testing::TestInfo&) override
    {
        // The preference store's path is fixed at its first use: it is emptied, not moved.
        QSettings settings;
        settings.clear();
        settings.sync();
        const QString data = base_ + QStringLiteral("/data-%1").arg(++tests_);
        QDir().mkpath(data);
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    }

private:
    QString base_;
    int tests_ = 0;
};

// The program's own application class, so dialogs get their button treatment.
inline QApplication* app()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return existing;
    const QString base = QString::fromStdString(fx::tempDir());
    QDir().mkpath(base + QStringLiteral("/config"));
    QDir().mkpath(base + QStringLiteral("/data"));
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "sorvane_ui_test";
    static char* argv[] = {name, nullptr};
    auto* created = new SorvaneApplication(argc, argv); // lives until the process ends
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane播放器"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.10.244"));
    QCoreApplication::setOrganizationName(QStringLiteral("sorvane"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStatePerTest(base)); // gtest owns it
    return created;
}

// Processes events until `done` holds or `ms` pass; returns whether it held.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Whether every strongly painted pixel of the image has the colour (premultiplied
// storage rounds a channel by a step or two), and there are such pixels at all.
inline bool paintedIn(const QImage& image, const QColor& colour)
{
    const QImage img = image.convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = img.pixel(x, y);
            if (qAlpha(px) < 200)
                continue;
            ++painted;
            if (std::abs(qRed(px) - colour.red()) > 3 || std::abs(qGreen(px) - colour.green()) > 3 ||
                std::abs(qBlue(px) - colour.blue()) > 3)
                return false;
        }
    }
    return painted > 0;
}

// Play with nothing queued answers with a modal window that would wait for a user forever (the
// favourites page's box, elsewhere the add-files picker): while one of these lives, every such box
// or picker that opens is closed and counted.
class ModalCanceller {
public:
    ModalCanceller()
    {
        app(); // a timer made before the application never fires
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                ++cancelled_;
                box->reject();
            } else if (auto* picker = qobject_cast<QFileDialog*>(w)) {
                ++cancelled_;
                picker->reject();
            }
        });
        timer_.start(10);
    }
    int cancelled() const { return cancelled_; }

private:
    QTimer timer_;
    int cancelled_ = 0;
};

} // namespace qtt
