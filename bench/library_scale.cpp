// Library at scale: a generated library of 20 000 songs (real files on disk,
// empty where durations do not matter) is loaded, rescanned unchanged and
// changed (single changes and a burst of key results); then 2 000 new real MP3
// files are scanned through the scanner's worker. Every figure is
// set against a reference measured in the same run on the same data.
#include "app_identity.h"
#include "fixtures.h"
#include "library/library.h"
#include "library/library_scanner.h"
#include "sorvane_core.h"
#include "bench_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The number of song records, split by the loop below into 50 artists (i / 400) of 20 albums ((i /
// 20) % 20) of 20 songs each; the load and walk checks also expect exactly this count.
constexpr int kSongs = 20000;
// Copies of one generated MP3 placed in a folder of their own, so the scanner's walk should queue
// exactly this many songs.
constexpr int kNewFiles = 2000;
constexpr int kRuns = 5;

// Each measured lambda runs kRuns times through the shared bench helper unless a count is given.
double medianMs(const std::function<void()>& f, int runs = kRuns) { return benchlib::medianMs(f, runs); }

// Opening for writing creates the file with no content; the QFile closes it when it goes out of
// scope.
void touch(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// One result beside its reference; the ratio is ms / refMs, so 30 ms against a 20 ms reference
// prints 1.50.
void row(const char* what, double ms, const char* refWhat, double refMs)
{
    std::printf("%-46s %9.1f ms   %-40s %9.1f ms   ratio %5.2f\n", what, ms, refWhat, refMs, ms / refMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
    QCoreApplication::setApplicationName(AppIdentity::kApplication);
    QTemporaryDir root;
    // Set before any Library is constructed, so that a data path derived from it falls inside the
    // temporary directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    const QString group = root.filePath("Music");

    // 20 000 songs in 50 artists x 20 albums, and their records with every field in use.
    QJsonArray tracks;
    for (int i = 0; i < kSongs; ++i) {
        // For i = 8437 this gives artist 8437 / 400 = 21 and album (8437 / 20) % 20 = 421 % 20 =
        // 1, so "Artist 21/Album 1".
        const QString category = QStringLiteral("Artist %1/Album %2").arg(i / 400).arg((i / 20) % 20);
        const QString dir = group + u'/' + category;
        // Twenty consecutive songs share one album folder, so it is created only on the first of
        // them.
        if (i % 20 == 0)
            QDir().mkpath(dir);
        // For i = 8437 the name is "17 Song title number 8437.mp3": i % 20 padded to two digits,
        // then the global index, which keeps every path distinct.
        const QString path = dir + QStringLiteral("/%1 Song title number %2.mp3").arg(i % 20, 2, 10, QChar(u'0')).arg(i);
        touch(path);
        // The 12-digit zero-padded index makes each id distinct; fields depend on i modulo small
        // numbers so that both set and unset values occur, e.g. userKey on every third song, A/B
        // marks on every fourth, the tag on every seventh.
        QJsonObject t{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'))},
                      {"path", path},
                      {"category", category},
                      {"durationMs", 180000 + i},
                      {"metaProbed", true},
                      {"artist", QStringLiteral("歌手 %1").arg(i / 400)},
                      {"composer", QStringLiteral("作曲家 %1").arg(i % 97)},
                      {"lyricist", ""},
                      {"arranger", ""},
                      {"detectedKey", "G_major"},
                      {"userKey", i % 3 ? "" : "C_major"},
                      {"keyUncertain", false},
                      {"pitchSemiTones", i % 5 - 2},
                      {"tempoPercent", 100 - i % 30},
                      {"markAMs", i % 4 ? -1 : 30000},
                      {"markBMs", i % 4 ? -1 : 60000},
                      {"positionMs", 0},
                      {"bookmarks", QJsonArray()},
                      {"favorite", i % 11 == 0},
                      {"played", i % 2 == 0},
                      {"tagIds", i % 7 ? QJsonArray() : QJsonArray{"tag-1"}}};
        tracks.append(t);
    }
    // A throwaway Library only supplies the path; the file is written directly, without going
    // through Library.
    const QString file = Library().filePath();
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"version", 1},
                                          {"tags", QJsonArray{QJsonObject{{"id", "tag-1"}, {"name", "练习"}}}},
                                          {"tracks", tracks}})
                    .toJson());
    }
    std::printf("library.json: %d songs, %.1f MB\n\n", kSongs, double(QFileInfo(file).size()) / 1e6);

    // Load against a plain read and parse of the same file.
    Library lib;
    // Every run loads the whole file into the same Library object.
    const double loadMs = medianMs([&] { lib.load(); });
    QJsonDocument parsed;
    const double parseMs = medianMs([&] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        // The parsed document is kept and serialised later as the write reference.
        parsed = QJsonDocument::fromJson(f.readAll());
    });
    // Checked after timing: a load that read fewer records would make the load ratio meaningless,
    // so the bench exits with 1.
    if (lib.tracks().size() != kSongs) {
        std::printf("load found %lld songs\n", qlonglong(lib.tracks().size()));
        return 1;
    }
    row("load", loadMs, "QJsonDocument read + parse", parseMs);

    // A rescan that finds nothing new against a plain recursive walk of the tree.
    int changes = -1;
    // On the unchanged tree the returned change count must be 0; only the last run's value is
    // kept.
    const double rescanMs = medianMs([&] { changes = lib.syncFromHome(group); });
    int walked = 0;
    const double walkMs = medianMs([&] {
        walked = 0;
        QDirIterator it(group, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++walked;
        }
    });
    // Both counts are checked so that neither the rescan nor the walk reference is timed on the
    // wrong data.
    if (changes != 0 || walked != kSongs) {
        std::printf("rescan changed %d records, walk saw %d files\n", changes, walked);
        return 1;
    }
    row("rescan, nothing new", rescanMs, "QDirIterator walk", walkMs);

    // A change costs the GUI thread only the change itself: the writer thread saves it.
    const QString some = lib.tracks()[kSongs / 2].path;
    bool on = false;
    // The flushes around the loop keep earlier and later writes out of the per-change timings.
    lib.flush();
    std::vector<double> perChange;
    // Paced so that many changes land while the writer holds a snapshot (a write takes tens of ms).
    for (int i = 0; i < 400; ++i) {
        QElapsedTimer t;
        t.start();
        // Toggling makes every call a real change of the same record.
        lib.setFavorite(some, on = !on);
        perChange.push_back(double(t.nsecsElapsed()) / 1e6);
        QThread::msleep(5);
    }
    lib.flush();
    std::sort(perChange.begin(), perChange.end());
    // With 400 sorted samples the median is element 200 and the 95th percentile element 380.
    const double changeMedian = perChange[perChange.size() / 2];
    const double changeP95 = perChange[perChange.size() * 95 / 100];
    const double changeMax = perChange.back();
    const double serialiseMs = medianMs([&] {
        // The side file keeps the library file itself untouched by the reference write.
        QSaveFile out(file + QStringLiteral(".ref"));
        out.open(QIODevice::WriteOnly);
        out.write(parsed.toJson(QJsonDocument::Indented));
        out.commit();
    });
    // The cost each change would have if the whole file were parsed and rewritten on the GUI
    // thread.
    const double roundTripMs = parseMs + serialiseMs;
    row("GUI time per change, median", changeMedian, "plain JSON round trip", roundTripMs);
    row("GUI time per change, 95th percentile", changeP95, "plain JSON round trip", roundTripMs);
    row("GUI time per change, worst", changeMax, "plain JSON round trip", roundTripMs);
    // A change forced to be written immediately, so this time includes the write itself.
    const double flushMs = medianMs([&] {
        lib.setFavorite(some, on = !on);
        lib.flush();
    });
    row("one change written at once (flush)", flushMs, "plain JSON round trip", roundTripMs);

    // A burst of key results, as the detection queue delivers them.
    const int writesBefore = lib.writeCount();
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 500; ++i)
        lib.setDetectedKey(lib.tracks()[i].path, i % 2 ? "A_major" : "E_major", false);
    const double burstMs = double(burst.nsecsElapsed()) / 1e6;
    // Flushed before counting so that writes still pending from the burst are included.
    lib.flush();
    const int burstWrites = lib.writeCount() - writesBefore;
    row("burst of 500 key results (GUI time)", burstMs, "plain JSON round trip", roundTripMs);
    std::printf("%-46s %9d writes (target <= 5)\n", "burst of 500 key results", burstWrites);

    // 2 000 new real files: read on the scanner's worker, added in batches.
    const std::string mp3 = fx::tone("bench_song.mp3", [] {
        fx::Tone t;
        t.seconds = 3.0;
        return t;
    }());
    const QString fresh = group + QStringLiteral("/New arrivals");
    QDir().mkpath(fresh);
    for (int i = 0; i < kNewFiles; ++i)
        QFile::copy(QString::fromStdString(mp3), fresh + QStringLiteral("/new %1.mp3").arg(i));
    LibraryScanner scanner(lib);
    bool done = false;
    int pending = -1;
    QObject::connect(&scanner, &LibraryScanner::finished, [&] { done = true; });
    // The second argument is the number of songs queued; only the new folder holds unknown files,
    // so it must equal kNewFiles.
    QObject::connect(&scanner, &LibraryScanner::walked, [&](int, int p) { pending = p; });
    QElapsedTimer timer;
    timer.start();
    scanner.scan({group});
    // Only the call itself, since the walk runs on the scanner's worker.
    const double scanCallMs = double(timer.nsecsElapsed()) / 1e6;
    double longestEventMs = 0;
    // Events are pumped by hand and each pump is timed, so the longest one is the worst GUI stall;
    // the 2 ms sleep lies outside that timing.
    while (!done) {
        QElapsedTimer ev;
        ev.start();
        QCoreApplication::processEvents();
        longestEventMs = std::max(longestEventMs, double(ev.nsecsElapsed()) / 1e6);
        QThread::msleep(2);
    }
    // From the scan call until the finished signal is seen, including up to one 2 ms sleep.
    const double scanMs = double(timer.nsecsElapsed()) / 1e6;
    const QByteArray first = (fresh + QStringLiteral("/new 0.mp3")).toUtf8();
    // 200 probes per run, and the median divided by 200 gives the cost per file.
    const double probeMs = medianMs([&] {
        for (int i = 0; i < 200; ++i)
            sorvane_probe_duration_ms(first.constData());
    }) / 200;
    // A duration of at least 2900 ms for the 3-second tone shows the worker actually read the new
    // file.
    if (pending != kNewFiles || lib.trackByPath(fresh + QStringLiteral("/new 0.mp3"))->durationMs < 2900) {
        std::printf("scan queued %d songs\n", pending);
        return 1;
    }
    row("scan of new files, per file", scanMs / kNewFiles, "duration probe alone, per file", probeMs);
    row("scan: GUI time of the call (walk on the worker)", scanCallMs, "QDirIterator walk", walkMs);
    row("scan: longest GUI event (walk result, batch)", longestEventMs, "duration probe alone, per file", probeMs);
    lib.flush();

    // The change target has three outcomes: met when even the worst change is at most 5 ms, "met
    // but for the worst" when only the 95th percentile is, otherwise MISSED.
    std::printf("\ntargets: load <= 1.5x parse: %s (%.2fx); rescan of %d songs < 1000 ms: %s (%.0f ms); "
                "GUI time per change <= 5 ms: %s (95th percentile %.1f ms, worst %.1f ms); burst <= 5 writes: %s (%d)\n",
                loadMs <= 1.5 * parseMs ? "met" : "MISSED", loadMs / parseMs, kSongs, rescanMs < 1000 ? "met" : "MISSED",
                rescanMs, changeMax <= 5 ? "met" : changeP95 <= 5 ? "met but for the worst" : "MISSED", changeP95, changeMax, burstWrites <= 5 ? "met" : "MISSED", burstWrites);
    return 0;
}
