#pragma once

// Generated libraries and timing for the library and window benchmarks.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace benchlib {

// Song i of a library spread over artist and album folders under /music (no
// file behind it), with a length, an artist and a detected key.
inline QJsonObject songRecord(int i)
{
    const QString path = QStringLiteral("/music/Artist %1/Album %2/%3 Song title number %4.mp3")
                             .arg(i / 400)
                             .arg((i / 20) % 20)
                             .arg(i % 20, 2, 10, QChar(u'0'))
                             .arg(i);
    return QJsonObject{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'))},
                       {"path", path},
                       {"durationMs", 180000 + i},
                       {"metaProbed", true},
                       {"artist", QStringLiteral("歌手 %1").arg(i / 400)},
                       {"detectedKey", "G_major"}};
}

// A library.json holding these records; ends the program when it cannot be written.
inline void writeLibraryFile(const QString& file, const QJsonArray& tracks)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        std::exit(1);
    }
    f.write(QJsonDocument(QJsonObject{{"version", 1}, {"tags", QJsonArray()}, {"tracks", tracks}}).toJson());
}

// Median wall time of runs calls of f, in milliseconds.
inline double medianMs(const std::function<void()>& f, int runs)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace benchlib
