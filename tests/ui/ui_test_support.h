#pragma once

// Shared by the ui tests: the widget application and a generated library of
// group folders with sub-folders, tagged songs with Chinese credits, a link
// back to an ancestor and a song outside every group folder.

#include "app_identity.h"
#include "fixtures.h"
#include "library/library.h"
#include "qt_test_app.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline QApplication* ensureUiApp() { return qtt::app(); }

// Polls until cond holds or the deadline passes; events are processed meanwhile.
inline bool waitUntil(const std::function<bool()>& cond, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// Answers the next message box once it is shown (polled, the box runs its own loop).
inline void answerNextBox(std::function<void(QMessageBox*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        answer(box);
    });
    timer->start(10);
}

inline void clickBoxButton(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text)
            return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
    box->reject();
}

// A song generated once per process and copied into the library tree.
struct FixtureSong {
    std::string rel;             // path below the fixture root
    double seconds;
    std::vector<std::pair<std::string, std::string>> tags;
};

class LibraryTreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
        // Name order as a user of a Latin locale sees it, whatever the test machine's locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(root_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        groupA_ = root_.filePath(QStringLiteral("乐库A"));
        groupB_ = root_.filePath(QStringLiteral("GroupB"));
        outside_ = root_.filePath(QStringLiteral("outside"));
        const std::vector<FixtureSong> songs = {
            {"乐库A/春天.mp3", 2.0, {{"artist", "王菲"}, {"composer", "陈小霞"}}},
            {"乐库A/Bravo.flac", 1.0, {{"ARTIST", "Choir"}, {"LYRICIST", "林夕"}}},
            {"乐库A/练习/alpha.wav", 0.5, {}},
            {"乐库A/练习/深处/delta.ogg", 0.3, {}},
            {"GroupB/echo.wav", 0.4, {}},
            {"GroupB/sub/foxtrot.wav", 0.6, {}},
            {"outside/zulu.wav", 0.2, {}},
        };
        for (const FixtureSong& s : songs)
            ASSERT_TRUE(place(s)) << s.rel;
        // A link back to the group folder from two levels down.
        ASSERT_EQ(QFile::link(QStringLiteral("../.."), root_.filePath(QStringLiteral("乐库A/练习/深处/回环"))), true);
        QDir().mkpath(root_.filePath(QStringLiteral("乐库A/.hidden")));

        ASSERT_GT(library_.syncFromHomes({groupA_, groupB_}), 0);
        library_.addTracks({path("outside/zulu.wav")});
    }

    bool place(const FixtureSong& s)
    {
        const std::string suffix = s.rel.substr(s.rel.rfind('.'));
        fx::Tone tone;
        tone.seconds = s.seconds;
        tone.freq = 330;
        tone.tags = s.tags;
        std::string name = "ui_lib_" + std::to_string(int(s.seconds * 1000));
        for (const auto& [k, v] : s.tags)
            name += "_" + std::to_string(std::hash<std::string>{}(k + v) % 100000);
        const std::string src = fx::tone(name + suffix, tone);
        if (src.empty())
            return false;
        const QString dst = root_.filePath(QString::fromStdString(s.rel));
        QDir().mkpath(QFileInfo(dst).path());
        return QFile::copy(QString::fromStdString(src), dst);
    }

    QString path(const char* rel) const { return root_.filePath(QString::fromUtf8(rel)); }

    QTemporaryDir root_;
    QString groupA_, groupB_, outside_;
    Library library_;
};
