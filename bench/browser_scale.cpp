// The browser at scale: 20 000 songs in the library, the real browser and
// track views (offscreen). GUI-thread time to fill the views, to sort by a
// column and for one search keystroke after the debounce, each set against a
// plain reference on the same names measured in the same run; then the
// longest GUI-thread stall (one event handled) while a folder of 5 000 new
// songs is read by the scanner.
#include "app_identity.h"
#include "audio/audio_engine.h"
#include "fixtures.h"
#include "library/library.h"
#include "player/playlist.h"
#include "ui/browser/library_browser.h"
#include "ui/window/main_window_layout.h"
#include "ui/window/main_window_ui.h"
#include "ui/tracks/track_views.h"
#include "bench_library.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSongs = 20000;
constexpr int kNewSongs = 5000;
constexpr int kRuns = 5;

double medianMs(const std::function<void()>& f, int runs = kRuns) { return benchlib::medianMs(f, runs); }

// Times every event handled at the top of the GUI thread's loop.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++ > 0 || !measuring) {
            const bool r = QApplication::notify(receiver, event);
            --depth_;
            return r;
        }
        QElapsedTimer t;
        t.start();
        const bool r = QApplication::notify(receiver, event);
        --depth_;
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat = QStringLiteral("%1 to %2").arg(int(event->type())).arg(receiver->metaObject()->className());
        }
        return r;
    }
    bool measuring = false;
    double longestMs = 0;
    QString longestWhat; // event type and receiver

private:
    int depth_ = 0;
};

void row(const char* what, double ms, const char* refWhat, double refMs)
{
    std::printf("%-34s %9.2f ms   %-36s %9.2f ms   ratio %6.2f\n", what, ms, refWhat, refMs, ms / refMs);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApp app(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
    QCoreApplication::setApplicationName(QStringLiteral("sorvane-bench-browser"));
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    const QString group = root.filePath("Music");

    // 20 000 empty files and their records (probed already: nothing is read).
    QJsonArray tracks;
    QStringList names;
    for (int i = 0; i < kSongs; ++i) {
        const QString category = QStringLiteral("Artist %1").arg(i / 400);
        const QString dir = group + u'/' + category;
        if (i % 400 == 0)
            QDir().mkpath(dir);
        const QString name = QStringLiteral("Song title %1 number %2").arg((i * 7919) % kSongs).arg(i);
        const QString path = dir + u'/' + name + QStringLiteral(".mp3");
        QFile(path).open(QIODevice::WriteOnly);
        names << name;
        tracks.append(QJsonObject{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'))},
                                  {"path", path},
                                  {"category", category},
                                  {"durationMs", 180000 + (i * 31) % 100000},
                                  {"metaProbed", true},
                                  {"artist", QStringLiteral("歌手 %1").arg(i / 400)},
                                  {"composer", QStringLiteral("作曲家 %1").arg(i % 97)}});
    }
    benchlib::writeLibraryFile(Library().filePath(), tracks);
    Library library;
    library.load();
    QSettings().setValue("library/homePaths", QStringList{group});

    // The browser and the views, wired as the window wires them.
    QMainWindow window;
    MainWindowUi ui;
    buildMainWindowTree(&window, ui);
    ui.browser.searchDebounce = new QTimer(&window);
    ui.browser.searchDebounce->setSingleShot(true);
    ui.browser.searchDebounce->setInterval(120);
    AudioEngine engine;
    Playlist playlist;
    auto* browser = new LibraryBrowser(ui.browser, &window, engine, library, playlist, &window);
    auto* views = new TrackViews(ui.songs, &window, engine, library, playlist, &window);
    views->setBrowser(browser);
    QObject::connect(browser, &LibraryBrowser::browsedListChanged, views, &TrackViews::refreshTrackBrowser);
    QObject::connect(browser, &LibraryBrowser::queueRebuilt, views, &TrackViews::refreshPlaylistWidget);
    QObject::connect(browser, &LibraryBrowser::queueRowsInserted, views, &TrackViews::insertQueueRows);
    QObject::connect(browser, &LibraryBrowser::songsChanged, views, &TrackViews::repaintTracks);
    QObject::connect(browser, &LibraryBrowser::scanProgress, views, &TrackViews::setScanProgress);
    window.resize(1100, 720);
    window.show();
    browser->loadLibraryRoots();
    browser->scanHome();
    browser->refreshFolderList();
    browser->selectFolder(group);
    QCoreApplication::processEvents();

    // Fill: the whole group folder into the queue and both views.
    const double fillMs = medianMs([&] { browser->applyCurrentFilter(false); });
    QStringList copy;
    const double fillRefMs = medianMs([&] {
        copy = QStringList();
        for (const QString& n : names)
            copy << n + QStringLiteral(".mp3");
    });
    std::printf("views show %d songs\n\n", ui.songs.playlistView->topLevelItemCount());
    row("fill the views", fillMs, "QStringList of the names", fillRefMs);

    // Sort by the name column: a header click, which flips the order and refills the views.
    const double sortMs = medianMs([&] { views->onHeaderClicked(0); });
    const double sortRefMs = medianMs([&] {
        QStringList keys = names;
        std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    });
    row("sort by a column", sortMs, "std::sort, locale-aware, same names", sortRefMs);

    // One keystroke of a search, after the debounce (the index built by an earlier search).
    ui.browser.searchEdit->setText(QStringLiteral("number 1"));
    browser->onSearchDebounced();
    const QStringList typed = {QStringLiteral("number 12"), QStringLiteral("number 123"), QStringLiteral("number 1234"),
                               QStringLiteral("number 123"), QStringLiteral("number 12")};
    int k = 0;
    const double searchMs = medianMs([&] {
        ui.browser.searchEdit->setText(typed[k++ % typed.size()]);
        ui.browser.searchDebounce->stop();
        browser->onSearchDebounced();
    });
    int hits = 0;
    const double searchRefMs = medianMs([&] {
        hits = 0;
        for (const QString& n : names)
            hits += n.contains(QStringLiteral("number 123"), Qt::CaseInsensitive);
    });
    row("search keystroke after debounce", searchMs, "contains() over the names", searchRefMs);
    ui.browser.searchEdit->clear();
    browser->onSearchDebounced();
    QCoreApplication::processEvents();

    // A new group folder of 5 000 songs (hard links to a few short files): the longest
    // the GUI thread is busy at once while the worker lists and reads them.
    const QString fresh = root.filePath("New");
    QDir().mkpath(fresh);
    std::vector<QString> sources;
    for (int s = 0; s < 4; ++s) {
        fx::Tone tone;
        tone.seconds = 0.2;
        tone.freq = 220.0 * (s + 1);
        sources.push_back(QString::fromStdString(fx::tone("bench_browser_" + std::to_string(s) + ".mp3", tone)));
    }
    // Hard links: plain files to the folder listing, as songs copied in are.
    for (int i = 0; i < kNewSongs; ++i) {
        const QString name = fresh + QStringLiteral("/new %1.mp3").arg(i, 4, 10, QChar(u'0'));
        if (::link(QFile::encodeName(sources[size_t(i) % sources.size()]).constData(), QFile::encodeName(name).constData()) != 0)
            QFile::copy(sources[size_t(i) % sources.size()], name);
    }
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();
    browser->addLibraryRoot(fresh);
    const double addCallMs = double(step.nsecsElapsed()) / 1e6;
    double longestPass = addCallMs;
    app.measuring = true;
    while (browser->isScanning()) {
        step.restart();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longestPass = std::max(longestPass, double(step.nsecsElapsed()) / 1e6);
    }
    app.measuring = false;
    const double longestEvent = std::max(addCallMs, app.longestMs);
    const double scanMs = double(total.nsecsElapsed()) / 1e6;
    std::printf("\nnew songs in the library: %lld of %d, shown %d\n", qlonglong(library.tracks().size()) - kSongs,
                kNewSongs, ui.songs.playlistView->topLevelItemCount());
    row("longest GUI stall during the scan", longestEvent, "the whole scan", scanMs);
    row("  of which the adding call", addCallMs, "fill the views", fillMs);
    row("  longest event loop pass", longestPass, "the whole scan", scanMs);
    std::printf("  longest event: %s\n", qPrintable(app.longestWhat));
    std::printf("\ntargets: fill, sort, search < 100 ms: %s; longest stall < 50 ms: %s\n",
                fillMs < 100 && sortMs < 100 && searchMs < 100 ? "met" : "MISSED", longestEvent < 50 ? "met" : "MISSED");
    return 0;
}
