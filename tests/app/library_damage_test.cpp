#include "app_identity.h"
#include "library/library.h"
#include "library/library_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>

#include "file_capabilities.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A damaged or unwritable library.json: what is read, what stays on disk, and
// the reasons the window shows. Permissions do not stop root, so those cases
// run in a child process that has given up root's file capabilities.
namespace {

class LibraryDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
        file_ = Library().filePath();
        dir_ = QFileInfo(file_).path();
    }

    // Three songs with the practice settings a musician would miss.
    static QByteArray threeSongs()
    {
        QList<LibraryTrack> tracks;
        const char* names[] = {"/music/一/alpha.mp3", "/music/二/bravo.flac", "/music/三/charlie.wav"};
        for (int i = 0; i < 3; ++i) {
            LibraryTrack t;
            t.id = QStringLiteral("id-%1").arg(i);
            t.path = QString::fromUtf8(names[i]);
            t.tempoPercent = 70 + i;
            t.markAMs = 1000 * (i + 1);
            t.markBMs = 5000 * (i + 1);
            t.favorite = true;
            t.metaProbed = true;
            t.durationMs = 60000;
            t.artist = QStringLiteral("歌手%1").arg(i);
            tracks << t;
        }
        return LibraryFile::serialize({{"t1", "练习"}}, tracks);
    }

    void write(const QByteArray& bytes)
    {
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList filesInDataDir() const { return QDir(dir_).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }

    // Runs body in a child process without root's rights; its exit code is the verdict (0 = passed).
    static int unprivileged(const std::function<int()>& body)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            dropPermissionCapabilities();
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    }

    QTemporaryDir root_{QStringLiteral("/tmp/sorvane-library-damage-XXXXXX")};
    QString file_;
    QString dir_;
};

} // namespace

// A file cut short keeps the songs before the cut; one bad byte costs one string
// or one record, never the library; junk keeps nothing. The damaged file itself
// is moved aside byte for byte and what was read becomes the library file.
TEST_F(LibraryDamage, DamagedFileKeepsEveryRecordItCanRead)
{
    const QByteArray good = threeSongs();
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList kept;
        bool artistOfSecondLost = false;
    };
    QByteArray badArtist = good;
    badArtist.replace(QByteArray("歌手1"), QByteArray("歌\xc3\x28手"));
    QByteArray badPath = good;
    badPath.replace(QByteArray("/music/二/bravo.flac"), QByteArray("/music/\xe4\xba/bravo.flac"));
    const Case cases[] = {
        {"cut_in_third_record", good.left(good.indexOf("charlie") - 30), {"/music/一/alpha.mp3", "/music/二/bravo.flac"}},
        {"invalid_utf8_in_one_artist", badArtist, {"/music/一/alpha.mp3", "/music/二/bravo.flac", "/music/三/charlie.wav"}, true},
        {"invalid_utf8_in_one_path", badPath, {"/music/一/alpha.mp3", "/music/三/charlie.wav"}},
        {"junk", QByteArray("\x89PNG\r\n\x1a\n\x00\x00garbage{{", 20), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : filesInDataDir())
            QFile::remove(QDir(dir_).filePath(name));
        write(c.bytes);

        Library lib;
        EXPECT_FALSE(lib.load());
        const LibraryLoadReport& report = lib.loadReport();
        EXPECT_EQ(report.kind, LibraryLoadReport::Kind::Damaged);
        EXPECT_EQ(report.recoveredSongs, c.kept.size());
        ASSERT_TRUE(report.asideCopy.startsWith(file_ + ".broken-")) << report.asideCopy.toStdString();
        EXPECT_EQ(bytesOf(report.asideCopy), c.bytes) << "the damaged file must survive byte for byte";
        ASSERT_EQ(lib.tracks().size(), c.kept.size());
        for (const QString& path : c.kept) {
            const LibraryTrack* t = lib.trackByPath(path);
            ASSERT_NE(t, nullptr) << path.toStdString();
            const int i = path.contains("alpha") ? 0 : path.contains("bravo") ? 1 : 2;
            EXPECT_EQ(t->tempoPercent, 70 + i);
            EXPECT_EQ(t->markAMs, 1000 * (i + 1));
            EXPECT_EQ(t->markBMs, 5000 * (i + 1));
            EXPECT_TRUE(t->favorite);
            EXPECT_EQ(t->artist, i == 1 && c.artistOfSecondLost ? QString() : QStringLiteral("歌手%1").arg(i));
        }
        ASSERT_TRUE(lib.flush());
        if (c.kept.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(file_));
        } else {
            Library reread;
            EXPECT_TRUE(reread.load()) << "what was read is written back as a sound library";
            EXPECT_EQ(reread.tracks().size(), c.kept.size());
        }
        EXPECT_EQ(QDir(dir_).entryList({"library.json.broken-*"}, QDir::Files).size(), 1);
    }
}

// A file that is only unreadable (permissions, a folder in its place) is not
// corrupt: it stays where it is, as it is, and this session never writes over it.
TEST_F(LibraryDamage, UnreadableFileIsLeftInPlaceAndNeverWrittenOver)
{
    const QByteArray good = threeSongs();
    write(good);
    ASSERT_EQ(::chmod(QFile::encodeName(file_).constData(), 0200), 0); // writable, not readable
    const int verdict = unprivileged([&] {
        Library lib;
        if (lib.load() || lib.loadReport().kind != LibraryLoadReport::Kind::Unreadable)
            return 1;
        if (lib.loadReport().error != QStringLiteral("没有读取权限"))
            return 2;
        lib.addTag("新标签");
        if (lib.flush() || lib.saveError().isEmpty() || !lib.hasUnsavedChanges())
            return 3;
        return 0;
    });
    ASSERT_EQ(verdict, 0) << "100: could not give up root";
    EXPECT_EQ(bytesOf(file_), good);
    EXPECT_EQ(filesInDataDir(), QStringList{"library.json"});

    // A folder where the file should be: the same for root.
    ASSERT_TRUE(QFile::remove(file_));
    ASSERT_TRUE(QDir().mkdir(file_));
    Library lib;
    EXPECT_FALSE(lib.load());
    EXPECT_EQ(lib.loadReport().kind, LibraryLoadReport::Kind::Unreadable);
    EXPECT_EQ(lib.loadReport().error, QStringLiteral("该位置是一个文件夹"));
    lib.addTag("新标签");
    EXPECT_FALSE(lib.flush());
    EXPECT_TRUE(QFileInfo(file_).isDir());
    EXPECT_EQ(filesInDataDir(), QStringList{"library.json"});
}

// Every failed save tells why, in the user's words; the old file stays byte for
// byte with no temporary file beside it; the next change tries again and the
// observer hears when it works again.
TEST_F(LibraryDamage, FailedSavesSayWhyAndRecover)
{
    const QByteArray good = threeSongs();

    struct Case {
        const char* name;
        std::function<void()> breakIt, mendIt;
        QString reason;
    };
    const QByteArray file = QFile::encodeName(file_), dir = QFile::encodeName(dir_);
    const Case cases[] = {
        {"read_only_file", [&] { ::chmod(file.constData(), 0444); }, [&] { ::chmod(file.constData(), 0644); },
         QStringLiteral("文件是只读的")},
        {"read_only_folder", [&] { ::chmod(dir.constData(), 0555); }, [&] { ::chmod(dir.constData(), 0755); },
         QStringLiteral("所在文件夹不允许写入")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(good);
            const int verdict = unprivileged([&] {
            Library lib;
            if (!lib.load())
                return 1;
            std::mutex m;
            QList<QPair<bool, QString>> heard;
            lib.setSaveObserver([&](bool ok, const QString& error) {
                std::lock_guard lock(m);
                heard.append({ok, error});
            });
            c.breakIt();
            const QString first = lib.tracks()[0].path;
            TrackPlayback slower = lib.trackPlayback(first);
            slower.tempoPercent = 55;
            lib.setTrackPlayback(first, slower);
            if (lib.flush() || lib.saveError() != c.reason || !lib.hasUnsavedChanges())
                return 2;
            if (bytesOf(file_) != good || QDir(dir_).entryList(QDir::Files | QDir::Hidden).size() != 1)
                return 3;
            c.mendIt();
            lib.setFavorite(first, false);
            if (!lib.flush() || !lib.saveError().isEmpty() || lib.hasUnsavedChanges())
                return 4;
            Library reread;
            reread.load();
            if (reread.tracks()[0].tempoPercent != 55 || reread.tracks()[0].favorite)
                return 5; // the change made while failing reached the file too
            lib.setSaveObserver({});
            std::lock_guard lock(m);
            if (heard.size() < 2 || heard.first() != qMakePair(false, c.reason) || heard.last() != qMakePair(true, QString()))
                return 6;
            return 0;
        });
        EXPECT_EQ(verdict, 0) << "100: could not give up root; 2: no failure or wrong reason; 3: old file touched";
    }
}
