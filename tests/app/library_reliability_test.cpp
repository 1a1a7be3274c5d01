/*
 * Checks that library.json survives a save that is killed part-way or cut short by a file-size
 * limit. SetUp points XDG_DATA_HOME at a temporary root and sets the application names, reads
 * Library().filePath() afterwards, and writes a 1000-track library there. Each test forks a child
 * that loads the library and saves it, and the parent then inspects the file on disk.
 * positionInFile reads the first track's positionMs, which serves as a marker of how far the saves
 * got.
 */
#include "app_identity.h"
#include "library/library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Enough records to make each save large, so a kill often lands while bytes are still being
// written.
constexpr int kTracks = 1000;

class LibraryReliability : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Set before Library().filePath() is read in SetUp, so the path it returns is resolved
        // with this environment and these names.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
        file_ = Library().filePath();
        QJsonArray tracks;
        for (int i = 0; i < kTracks; ++i) {
            // i / 10 puts ten songs in each album; for example, i = 123 gives "/music/album
            // 12/song 123.mp3". The non-ASCII artist puts multibyte UTF-8 in the file.
            tracks.append(QJsonObject{{"path", QStringLiteral("/music/album %1/song %2.mp3").arg(i / 10).arg(i)},
                                      {"id", QString::number(i)},
                                      {"durationMs", 180000 + i},
                                      {"metaProbed", true},
                                      {"artist", QStringLiteral("歌手 %1").arg(i)}});
        }
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{"tracks", tracks}}).toJson());
    }

    // The first track's position, or -1 when the file does not parse as a library.
    qint64 positionInFile(int* count) const
    {
        QFile f(file_);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        if (!doc.isObject())
            return -1;
        const QJsonArray tracks = doc.object().value("tracks").toArray();
        *count = int(tracks.size());
        // A record without positionMs counts as 0, as in the file SetUp writes. *count is set only
        // when the file parses as an object.
        return tracks.isEmpty() ? -1 : tracks[0].toObject().value("positionMs").toInteger(0);
    }

    QTemporaryDir root_;
    QString file_;
};

} // namespace

// A process killed at any moment of a save leaves the old or the new library, never a torn one.
TEST_F(LibraryReliability, KilledDuringSaveLeavesOldOrNew)
{
    // A fixed seed makes the kill delays repeat from run to run.
    std::mt19937 rng(20261213);
    std::uniform_int_distribution<int> delayUs(0, 50000);
    qint64 last = 0;
    for (int round = 0; round < 15; ++round) {
        // The child writes one byte once its first save is done, so the parent's timer starts only
        // after that.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            Library lib;
            lib.load();
            const QString first = lib.tracks().first().path;
            // Each round continues from the position the file already holds, so saved positions
            // only grow from round to round.
            for (qint64 pos = lib.tracks().first().positionMs + 1;; ++pos) {
                TrackPlayback pb;
                pb.positionMs = pos;
                lib.setTrackPlayback(first, pb);
                // Writes from this thread and from the writer thread alike are targets.
                if (pos % 2 == 0)
                    lib.flush();
                // Signals the parent once, then closes the pipe end and marks it -1 so it is never
                // written again.
                if (ready[1] >= 0 && lib.writeCount() > 0) {
                    (void)!write(ready[1], "s", 1);
                    close(ready[1]);
                    ready[1] = -1;
                }
            }
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1); // one save done: the next ones are the targets
        close(ready[0]);
        // Kills after a random delay of 0 to 50 ms.
        usleep(useconds_t(delayUs(rng)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The child loops forever, so the only expected end is the signal.
        ASSERT_TRUE(WIFSIGNALED(status));

        int count = 0;
        const qint64 pos = positionInFile(&count);
        // A file that does not parse gives -1, which is below any earlier position. A parsed file
        // must also be no older than the one from the previous round.
        ASSERT_GE(pos, last) << "round " << round << ": library.json is torn";
        ASSERT_EQ(count, kTracks) << "round " << round;
        last = pos;
    }
    // At least one round saved a position past the one SetUp wrote.
    EXPECT_GT(last, 0);
}

// A write that fails part-way (a full disk, here a file size limit) keeps the
// previous file and says why.
TEST_F(LibraryReliability, FailedWriteKeepsPreviousFile)
{
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write over the limit returns an error instead of killing the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // A 64 KiB limit, which the 1000-record file exceeds, so the save fails part-way through.
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        Library lib;
        lib.load();
        // The reason the window shows for a write cut short.
        const bool failed = lib.setFavorite(lib.tracks().first().path, true) && !lib.save();
        // The exit status carries the result. _exit leaves without running the Library destructor
        // or other exit handlers.
        _exit(failed && lib.saveError() == QStringLiteral("文件超出了允许的大小") ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success on a failed write";

    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // No temporary or partial file is left beside library.json.
    EXPECT_EQ(QDir(QFileInfo(file_).path()).entryList(QDir::Files), QStringList{"library.json"});
}
