#include "app_identity.h"
#include "library/library.h"
#include "library/library_scanner.h"
#include "tag_bytes.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace {

class LibraryScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::coreApp(); // queued batches need an event loop
        ASSERT_TRUE(root_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
    }

    QString touch(const QString& rel, const std::string& bytes = {})
    {
        const QString path = root_.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    QJsonObject savedTrack(const QString& path) const
    {
        QFile f(Library().filePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QJsonValue v : QJsonDocument::fromJson(f.readAll()).object().value("tracks").toArray()) {
            if (v.toObject().value("path").toString() == path)
                return v.toObject();
        }
        return {};
    }

    QTemporaryDir root_;
};

// Waits for the scanner's finished signal, serving the event loop meanwhile.
bool waitFinished(QSignalSpy& finished)
{
    return !finished.isEmpty() || finished.wait(30000);
}

// What a scan's walk did, seen when it was applied.
struct Walked {
    int changes = -1;
    int pending = -1;
    qsizetype tracksThen = -1; // the library's size at that moment
};

// Asks for a scan and serves the event loop until its walk is applied.
Walked scanUntilWalked(LibraryScanner& scanner, const Library& lib, const QStringList& groups)
{
    Walked w;
    const auto c = QObject::connect(&scanner, &LibraryScanner::walked, [&](int changes, int pending) {
        w = {changes, pending, lib.tracks().size()};
    });
    QSignalSpy spy(&scanner, &LibraryScanner::walked);
    scanner.scan(groups);
    spy.wait(30000);
    QObject::disconnect(c);
    return w;
}

} // namespace

TEST_F(LibraryScan, NewSongsArriveInBatchesOffTheGuiThread)
{
    const QString group = root_.filePath("Music");
    QStringList expected;
    for (int i = 0; i < 150; ++i)
        expected << touch(QStringLiteral("Music/%1/s%2.mp3").arg(i / 50).arg(i, 3, 10, QChar('0')));
    const QString wav = touch("Music/3/tone.wav", tags::wavFile(1.5));
    const QString tagged = touch("Music/3/voice.mp3", tags::id3Tag(3, tags::id3Text(3, "TPE1", 3, "Choir")) + tags::frameBytes());
    expected << wav << tagged;

    Library lib;
    LibraryScanner scanner(lib);
    QSignalSpy added(&scanner, &LibraryScanner::songsAdded);
    QSignalSpy progress(&scanner, &LibraryScanner::progress);
    QSignalSpy finished(&scanner, &LibraryScanner::finished);

    const Walked s = scanUntilWalked(scanner, lib, {group});
    EXPECT_EQ(s.pending, 152);
    EXPECT_EQ(s.changes, 0);
    // Nothing is added behind the GUI thread's back: batches land from its event loop.
    EXPECT_EQ(s.tracksThen, 0);
    EXPECT_TRUE(scanner.isBusy());
    ASSERT_TRUE(waitFinished(finished));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(scanner.isBusy());

    QStringList arrived;
    for (const auto& args : added)
        arrived << args.at(0).toStringList();
    EXPECT_EQ(arrived, expected) << "walk order, each song once";
    ASSERT_EQ(lib.tracks().size(), 152);
    EXPECT_EQ(lib.tracks().at(0).path, expected.at(0));
    EXPECT_EQ(lib.trackByPath(wav)->durationMs, 1500);
    EXPECT_EQ(lib.trackByPath(tagged)->artist, "Choir");
    EXPECT_EQ(lib.trackByPath(expected.at(60))->category, "1");
    EXPECT_TRUE(lib.trackByPath(expected.at(60))->metaProbed);

    int lastDone = -1;
    for (const auto& args : progress) {
        EXPECT_GE(args.at(0).toInt(), lastDone);
        EXPECT_EQ(args.at(1).toInt(), 152);
        lastDone = args.at(0).toInt();
    }
    EXPECT_EQ(lastDone, 152);

    // A rescan that finds nothing new is complete once its walk is applied.
    finished.clear();
    const Walked again = scanUntilWalked(scanner, lib, {group});
    EXPECT_EQ(again.pending, 0);
    EXPECT_EQ(again.changes, 0);
    EXPECT_FALSE(scanner.isBusy());

    // ...and one that only lost a song applies that at once too.
    ASSERT_TRUE(QFile::remove(expected.at(5)));
    const Walked pruned = scanUntilWalked(scanner, lib, {group});
    EXPECT_EQ(pruned.changes, 1);
    EXPECT_EQ(pruned.pending, 0);
    EXPECT_EQ(lib.trackByPath(expected.at(5)), nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished.isEmpty());
}

TEST_F(LibraryScan, CancelledScanAddsTheRestNextTime)
{
    const QString group = root_.filePath("Music");
    for (int i = 0; i < 300; ++i)
        touch(QStringLiteral("Music/s%1.mp3").arg(i, 3, 10, QChar('0')));
    Library lib;
    {
        LibraryScanner scanner(lib);
        QSignalSpy finished(&scanner, &LibraryScanner::finished);
        ASSERT_EQ(scanUntilWalked(scanner, lib, {group}).pending, 300);
        scanner.cancel();
        ASSERT_TRUE(waitFinished(finished));
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_LE(lib.tracks().size(), 300);
        EXPECT_FALSE(scanner.isBusy());

        // A scanner destroyed while it reads joins its worker; what it read is dropped.
        scanner.scan({group});
    }
    const qsizetype before = lib.tracks().size();
    LibraryScanner scanner(lib);
    QSignalSpy finished(&scanner, &LibraryScanner::finished);
    EXPECT_EQ(scanUntilWalked(scanner, lib, {group}).pending, 300 - before);
    ASSERT_TRUE(waitFinished(finished));
    EXPECT_EQ(lib.tracks().size(), 300);
}

TEST_F(LibraryScan, OnlyKnownDeletionsArePruned)
{
    // Records whose files look missing only because a folder could not be
    // read are kept, with their favourite marks.
    struct Case {
        const char* name;
        const char* victim;
        bool needsPermissions;
        std::function<void(const QString& group, const QString& drive)> breakIt;
        bool kept;
    };
    const Case cases[] = {
        {"deleted file in a readable folder", "Music/Sub/a.mp3", false,
         [](const QString& g, const QString&) { QFile::remove(g + "/Sub/a.mp3"); }, false},
        {"unreadable sub-folder", "Music/Sub/a.mp3", true,
         [](const QString& g, const QString&) { QFile::setPermissions(g + "/Sub", QFileDevice::WriteOwner); }, true},
        {"link to a drive that is gone", "Music/NAS/b.mp3", false,
         [](const QString&, const QString& drive) { QDir(drive).removeRecursively(); },
         true},
        {"linked folder left empty (share not mounted)", "Music/NAS/b.mp3", false,
         [](const QString&, const QString& drive) {
             QDir(drive).removeRecursively();
             QDir().mkpath(drive);
         },
         true},
        {"group folder left empty", "Music/Sub/a.mp3", false,
         [](const QString& g, const QString&) {
             QDir(g).removeRecursively();
             QDir().mkpath(g);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && ::geteuid() == 0)
            continue; // permissions do not stop root
        QDir(root_.filePath("Music")).removeRecursively();
        QDir(root_.filePath("Drive")).removeRecursively();
        const QString group = root_.filePath("Music");
        touch("Music/Sub/a.mp3");
        touch("Drive/b.mp3");
        touch("Music/top.mp3");
        ASSERT_TRUE(QFile::link(root_.filePath("Drive"), group + "/NAS"));
        const QString victim = root_.filePath(c.victim);

        Library lib;
        ASSERT_EQ(lib.syncFromHome(group), 3);
        ASSERT_TRUE(lib.setFavorite(victim, true));
        c.breakIt(group, root_.filePath("Drive"));
        lib.syncFromHome(group);
        EXPECT_EQ(lib.trackByPath(victim) != nullptr, c.kept);
        if (c.kept) {
            EXPECT_EQ(lib.favoritePaths(), QStringList{victim});
        }
        QFile::setPermissions(group + "/Sub", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST_F(LibraryScan, ChangesAreCoalescedAndWrittenWithoutFlush)
{
    QJsonArray tracks;
    QStringList paths;
    for (int i = 0; i < 400; ++i) {
        paths << QStringLiteral("/music/s%1.mp3").arg(i);
        tracks.append(QJsonObject{{"path", paths.last()}, {"durationMs", 1000}, {"metaProbed", true}});
    }
    {
        QFile f(Library().filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"tracks", tracks}}).toJson());
    }
    Library lib;
    ASSERT_TRUE(lib.load());
    QElapsedTimer clock;
    clock.start();
    for (const QString& p : paths)
        ASSERT_TRUE(lib.setDetectedKey(p, "D_major", false));
    const qint64 burstMs = clock.elapsed();

    // Written by the writer thread within about a second, without anyone flushing.
    QDeadlineTimer deadline(10000);
    while (savedTrack(paths.last()).value("detectedKey").toString() != "D_major" && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(savedTrack(paths.last()).value("detectedKey").toString(), "D_major");
    lib.flush();
    // One write per change would be 400; coalesced it is a write per interval at most.
    EXPECT_LE(lib.writeCount(), 2 + burstMs / 400) << "burst took " << burstMs << " ms";

    // Pending changes are written before the library goes away.
    {
        Library other;
        ASSERT_TRUE(other.load());
        ASSERT_TRUE(other.setFavorite(paths.first(), true));
        ASSERT_TRUE(other.setTuningCents(paths.first(), -12));
    }
    EXPECT_TRUE(savedTrack(paths.first()).value("favorite").toBool());
    EXPECT_EQ(savedTrack(paths.first()).value("tuningCents").toInt(), -12);
}

// Records an older library holds without credits are completed by the next
// scan, whichever way it runs.
TEST_F(LibraryScan, ScansCompleteRecordsLoadedWithoutCredits)
{
    const QString group = root_.filePath("Music");
    const QString tagged = touch("Music/voice.mp3", tags::id3Tag(3, tags::id3Text(3, "TPE1", 3, "Choir")) + tags::frameBytes());
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async ? "scanner" : "syncFromHome");
        {
            QFile f(Library().filePath());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{"tracks", QJsonArray{
                QJsonObject{{"path", tagged}, {"durationMs", 10}, {"metaProbed", false}, {"favorite", true}},
                QJsonObject{{"path", root_.filePath("Elsewhere/gone.mp3")}, {"durationMs", 0}, {"metaProbed", false}}}}})
                        .toJson());
        }
        Library lib;
        ASSERT_TRUE(lib.load());
        if (async) {
            LibraryScanner scanner(lib);
            QSignalSpy finished(&scanner, &LibraryScanner::finished);
            EXPECT_EQ(scanUntilWalked(scanner, lib, {group}).pending, 1);
            ASSERT_TRUE(waitFinished(finished));
        } else {
            EXPECT_EQ(lib.syncFromHome(group), 1);
        }
        EXPECT_EQ(lib.trackByPath(tagged)->artist, "Choir");
        EXPECT_TRUE(lib.trackByPath(tagged)->metaProbed);
        EXPECT_TRUE(lib.trackByPath(tagged)->favorite);
        lib.flush();
        EXPECT_EQ(savedTrack(tagged).value("artist").toString(), "Choir");
    }
}

// The scanner compares the folders with a snapshot of the records on its
// worker; what the GUI thread changed before the result lands is kept, and
// the result still moves and prunes only what it should.
TEST_F(LibraryScan, AWalkResultKeepsChangesMadeWhileItRan)
{
    const QString group = root_.filePath("Music");
    const QString moved = touch("Music/Sub/a.mp3");
    const QString gone = touch("Music/Sub/b.mp3");
    touch("Music/Sub/c.mp3");
    Library lib;
    ASSERT_EQ(lib.syncFromHome(group + "/Sub"), 3);
    ASSERT_EQ(lib.trackByPath(moved)->category, "");
    ASSERT_TRUE(QFile::remove(gone));

    LibraryScanner scanner(lib);
    QSignalSpy walked(&scanner, &LibraryScanner::walked);
    scanner.scan({group}); // the parent as the group folder: every category becomes "Sub"
    ASSERT_TRUE(lib.setFavorite(moved, true));
    ASSERT_TRUE(lib.setUserKey(gone, "D_major"));
    ASSERT_TRUE(walked.wait(30000));
    EXPECT_EQ(walked.at(0).at(0).toInt(), 3) << "two categories, one removal";
    EXPECT_EQ(walked.at(0).at(1).toInt(), 0);
    ASSERT_NE(lib.trackByPath(moved), nullptr);
    EXPECT_EQ(lib.trackByPath(moved)->category, "Sub");
    EXPECT_TRUE(lib.trackByPath(moved)->favorite);
    EXPECT_EQ(lib.trackByPath(gone), nullptr);
    EXPECT_EQ(lib.tracks().size(), 2);
}

// Records are replaced, never changed in place, while the writer thread
// serialises its snapshot: every change made during a write reaches the file.
TEST_F(LibraryScan, ChangesDuringAWriteAreAllSaved)
{
    QJsonArray tracks;
    QStringList paths;
    for (int i = 0; i < 4000; ++i) {
        paths << QStringLiteral("/music/a fairly long folder name/song number %1.mp3").arg(i);
        tracks.append(QJsonObject{{"path", paths.last()}, {"durationMs", 1000 + i}, {"metaProbed", true}});
    }
    {
        QFile f(Library().filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"tracks", tracks}}).toJson());
    }
    {
        Library lib;
        ASSERT_TRUE(lib.load());
        // Paced over several background writes, so many changes meet one in
        // progress. A loaded machine writes later: the changes go on (and end
        // as they began) until the writer has written at least twice.
        auto pass = [&](bool favorite, const QString& key) {
            for (int i = 0; i < 400; ++i) {
                ASSERT_TRUE(lib.setFavorite(paths.at(i * 10), favorite));
                ASSERT_TRUE(lib.setDetectedKey(paths.at(i * 10), key, false));
                if (i % 8 == 0)
                    QThread::msleep(10);
            }
        };
        pass(true, "E_major");
        for (int n = 0; lib.writeCount() < 2 && n < 60; ++n) {
            pass(false, "F_major");
            pass(true, "E_major");
        }
        EXPECT_GE(lib.writeCount(), 2);
    }
    Library reloaded;
    ASSERT_TRUE(reloaded.load());
    ASSERT_EQ(reloaded.tracks().size(), 4000);
    for (int i = 0; i < 4000; ++i) {
        const LibraryTrack& t = reloaded.tracks()[i];
        ASSERT_EQ(t.favorite, i % 10 == 0) << i;
        ASSERT_EQ(t.detectedKey, i % 10 == 0 ? "E_major" : "") << i;
        ASSERT_EQ(t.durationMs, 1000 + i) << i;
    }
}
