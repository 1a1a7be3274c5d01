#include "app_identity.h"
#include "library/library.h"
#include "library/library_scanner.h"
#include "library/native_names.h"
#include "tag_bytes.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

#include <fcntl.h>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Songs whose file names are not UTF-8 (copied from old Windows or GBK disks)
// are songs like the others: found, read, kept across restarts.
namespace {

class LibraryForeignNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::coreApp();
        ASSERT_TRUE(root_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
        group_ = root_.filePath(QStringLiteral("曲库"));
        ASSERT_TRUE(QDir().mkpath(group_));
    }

    // Writes the bytes under a name given as raw bytes.
    QByteArray place(const QByteArray& name, const std::string& bytes)
    {
        const QByteArray path = QFile::encodeName(group_) + '/' + name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        ::close(fd);
        return path;
    }

    QTemporaryDir root_;
    QString group_;
};

} // namespace

TEST(ForeignNames, BytesRoundTripAndReadableNames)
{
    const struct {
        QByteArray bytes;
        QString readable;
    } cases[] = {
        {"/m/plain.mp3", "/m/plain.mp3"},
        {"/m/\xe6\x98\xa5\xe5\xa4\xa9.mp3", QStringLiteral("/m/春天.mp3")},
        {"/m/\xb8\xe8\xc7\xfa.mp3", QStringLiteral("/m/歌曲.mp3")},               // GBK
        {"/m/caf\xe9 \xff\xfe.mp3", QStringLiteral("/m/caf\uFFFD \uFFFD\uFFFD.mp3")}, // neither
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString path = pathFromNative(c.bytes);
        EXPECT_EQ(nativePath(path), c.bytes);
        EXPECT_EQ(hasForeignBytes(path), !QUtf8StringView(c.bytes).isValidUtf8());
        EXPECT_EQ(readableName(path), c.readable);
        EXPECT_TRUE(isSupportedAudioPath(path));
    }
}

// Six songs, one named in GBK: all six are listed and read (its length too),
// its record keeps the exact bytes through a save and a restart, and a rescan
// neither prunes it nor adds it twice.
TEST_F(LibraryForeignNames, ScanListsReadsAndKeepsTheSong)
{
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
        place(name, tags::wavFile(0.5));
    const QByteArray gbk = place("\xb8\xe8\xc7\xfa.wav", tags::wavFile(1.5));
    const QString path = pathFromNative(gbk);

    {
        Library lib;
        ASSERT_TRUE(lib.load());
        LibraryScanner scanner(lib);
        QSignalSpy finished(&scanner, &LibraryScanner::finished);
        scanner.scan({group_});
        ASSERT_TRUE(finished.wait(20000));
        ASSERT_EQ(lib.tracks().size(), 6);
        const LibraryTrack* t = lib.trackByPath(path);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->durationMs, 1500) << "the file is read by its own bytes";
        ASSERT_TRUE(lib.setFavorite(path, true));
        TrackPlayback pb = lib.trackPlayback(path);
        pb.tempoPercent = 75;
        ASSERT_TRUE(lib.setTrackPlayback(path, pb));
        ASSERT_TRUE(lib.flush());
    }
    Library again;
    ASSERT_TRUE(again.load());
    const LibraryTrack* t = again.trackByPath(path);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(nativePath(t->path), gbk);
    EXPECT_TRUE(t->favorite);
    EXPECT_EQ(t->tempoPercent, 75);
    EXPECT_EQ(again.syncFromHome(group_), 0);
    EXPECT_EQ(again.tracks().size(), 6);
    EXPECT_TRUE(again.trackByPath(path)->favorite);
}
