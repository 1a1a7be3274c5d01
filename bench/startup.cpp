// Start-up of the main window with a 20 000-song library: from constructing the
// window to its first painted frame, against loading the same library alone,
// measured in the same run (the window should add little to the load).
// Run under scripts/with-servers (sound server and display).
//   bench_startup [runs]
#include "library/library.h"
#include "ui/window/main_window.h"

#include "fixtures.h"
#include "bench_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Records come from the shared song record, with every 11th song a favourite and every second one
// played.
void writeLibrary(const QString& file, int songs)
{
    QJsonArray tracks;
    for (int i = 0; i < songs; ++i) {
        QJsonObject song = benchlib::songRecord(i);
        song.insert("favorite", i % 11 == 0);
        song.insert("played", i % 2 == 0);
        tracks.append(song);
    }
    benchlib::writeLibraryFile(file, tracks);
}

// Sees the first paint of the window's content.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    // Flags any paint of the watched widget and returns false, so the paint still goes ahead.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Takes a copy and sorts it; with an even count the upper middle is taken, e.g. index 2 of 4.
double medianMs(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to 5 runs; 0 or a non-number gives 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString base = QString::fromStdString(fx::tempDir());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    // The offscreen platform is used unless the caller has already chosen one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("sorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane播放器"));

    const int songs = 20000;
    // Written once and reused by every run.
    writeLibrary(Library().filePath(), songs);

    std::vector<double> load, window;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        {
            Library library;
            if (!library.load() || library.tracks().size() != songs) {
                std::fprintf(stderr, "library did not load\n");
                return 1;
            }
            load.push_back(double(timer.nsecsElapsed()) / 1e6);
        }

        PaintWatch watch;
        timer.restart();
        {
            MainWindow w;
            // The filter sits on the central widget, so the timing ends at the first paint of the
            // window's content.
            w.centralWidget()->installEventFilter(&watch);
            w.show();
            // Each call waits up to 50 ms for events; the loop ends on the first paint.
            while (!watch.painted)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            window.push_back(double(timer.nsecsElapsed()) / 1e6);
            w.centralWidget()->removeEventFilter(&watch);
            w.close();
        }
        // Handles events left by closing and destroying the window before the next run starts
        // timing.
        QCoreApplication::processEvents();
    }

    const double l = medianMs(load), w = medianMs(window);
    std::printf("songs %d, runs %d (medians)\n", songs, runs);
    std::printf("library load alone        %8.1f ms\n", l);
    std::printf("window to first paint     %8.1f ms\n", w);
    // The difference is the time the window adds on top of the load.
    std::printf("ratio window / load       %8.2f   (window adds %.1f ms)\n", w / l, w - l);
    return 0;
}
