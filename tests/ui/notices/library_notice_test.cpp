#include "library/library.h"
#include "library/library_file.h"
#include "ui/looks/looks.h"
#include "ui/notices/library_notice.h"
#include "ui/window/main_window.h"

#include "file_dialog_driver.h"
#include "ui_test_support.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include <memory>

// What the window tells a musician whose library is in danger: a damaged file
// found at start, a save that fails and works again, and the question on close.
namespace {

class LibraryNoticeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(root_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
        file_ = Library().filePath();
    }
    void TearDown() override
    {
        if (window_) {
            QDir().rmdir(file_); // a test may leave a folder in the file's place
            window_->close();
            window_.reset();
        }
    }

    static QByteArray twoSongs(const QByteArray& secondArtist)
    {
        QList<LibraryTrack> tracks;
        for (const char* name : {"/曲库/春天.mp3", "/曲库/夏天.flac"}) {
            LibraryTrack t;
            t.id = QString::fromUtf8(name);
            t.path = QString::fromUtf8(name);
            t.tempoPercent = 80;
            t.metaProbed = true;
            t.durationMs = 1000;
            t.artist = QStringLiteral("@@");
            tracks << t;
        }
        QByteArray bytes = LibraryFile::serialize({}, tracks);
        bytes.replace(bytes.indexOf("@@"), 2, "王菲");
        bytes.replace(bytes.indexOf("@@"), 2, secondArtist);
        return bytes;
    }
    void writeFile(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file_).path());
        QFile f(file_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void open()
    {
        window_ = std::make_unique<MainWindow>();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QFrame* strip() const { return window_->findChild<QFrame*>(QStringLiteral("libraryNotice")); }
    QString shown() const
    {
        QFrame* s = strip();
        return s && s->isVisible() ? s->findChild<QLabel*>(QStringLiteral("libraryNoticeText"))->text() : QString();
    }
    void shoot(const QString& name)
    {
        const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
        QDir().mkpath(dir);
        for (LookId look : {LookId::Paper, LookId::Night}) {
            window_->looks()->applyTheme(look);
            QCoreApplication::processEvents();
            const QImage shot = window_->grab().toImage();
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/%1_%2.png").arg(name, lookToId(look))));
        }
        window_->looks()->applyTheme(LookId::Paper);
    }

    QTemporaryDir root_;
    QString file_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace

// One invalid UTF-8 pair in one artist: the window says the file was damaged
// and where the old one now is, both songs keep their tempo, only that artist
// is lost, and the damaged file is kept byte for byte.
TEST_F(LibraryNoticeTest, DamagedLibraryIsToldAtStartAndKeptAside)
{
    const QByteArray damaged = twoSongs("\xe7\x8e");
    writeFile(damaged);
    open();

    const QString text = shown();
    ASSERT_TRUE(text.startsWith(QStringLiteral("资料库文件已损坏，已另存为 "))) << text.toStdString();
    const QStringList aside = QDir(QFileInfo(file_).path()).entryList({"library.json.broken-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QFileInfo(file_).path() + u'/' + aside[0];
    EXPECT_TRUE(text.contains(asidePath)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("2 首"))) << text.toStdString();
    EXPECT_EQ(bytesOf(asidePath), damaged);
    auto* folder = window_->findChild<QToolButton*>(QStringLiteral("libraryNoticeFolder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->isVisible());
    EXPECT_FALSE(folder->accessibleName().isEmpty());

    Library& lib = window_->library();
    ASSERT_EQ(lib.tracks().size(), 2);
    EXPECT_EQ(lib.trackByPath(QStringLiteral("/曲库/春天.mp3"))->artist, QStringLiteral("王菲"));
    EXPECT_EQ(lib.trackByPath(QStringLiteral("/曲库/夏天.flac"))->artist, QString());
    EXPECT_EQ(lib.trackByPath(QStringLiteral("/曲库/夏天.flac"))->tempoPercent, 80);
    shoot(QStringLiteral("library_notice_damaged"));

    // "知道了" puts it away; the window goes on as usual.
    QTest::mouseClick(window_->findChild<QToolButton*>(QStringLiteral("libraryNoticeClose")), Qt::LeftButton);
    EXPECT_TRUE(shown().isEmpty());
}

// A folder appears where library.json was: the first failed save is shown with
// the file and the reason, later changes are kept and written once it works
// again, and the window says so.
TEST_F(LibraryNoticeTest, FailedSaveIsShownAndItsMendToo)
{
    writeFile(twoSongs("许巍"));
    open();
    EXPECT_TRUE(shown().isEmpty());
    Library& lib = window_->library();
    const QString song = QStringLiteral("/曲库/春天.mp3");

    ASSERT_TRUE(QFile::remove(file_));
    ASSERT_TRUE(QDir().mkdir(file_));
    lib.setFavorite(song, true);
    const QString expected = QStringLiteral("资料库无法保存：%1（该位置是一个文件夹）").arg(file_);
    ASSERT_TRUE(waitUntil([&] { return shown().startsWith(expected); }, 20000)) << shown().toStdString();
    shoot(QStringLiteral("library_notice_save_failed"));

    TrackPlayback pb = lib.trackPlayback(song);
    pb.tempoPercent = 65;
    lib.setTrackPlayback(song, pb);
    ASSERT_TRUE(waitUntil([&] { return lib.hasUnsavedChanges() && !lib.saveError().isEmpty(); }, 20000));
    EXPECT_TRUE(shown().startsWith(expected));

    ASSERT_TRUE(QDir().rmdir(file_));
    lib.setPlayed(song, true);
    ASSERT_TRUE(waitUntil([&] { return shown().startsWith(QStringLiteral("资料库又能保存了")); }, 20000))
        << shown().toStdString();
    Library reread;
    ASSERT_TRUE(reread.load());
    const LibraryTrack* t = reread.trackByPath(song);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->favorite);
    EXPECT_EQ(t->tempoPercent, 65);
    EXPECT_TRUE(t->played);
}

// Closing with changes the library could not save asks once: cancel keeps the
// window, "另存为…" writes the whole library where the user says and closes.
TEST_F(LibraryNoticeTest, CloseWithUnsavedChangesAsksAndSavesElsewhere)
{
    writeFile(twoSongs("许巍"));
    open();
    Library& lib = window_->library();
    ASSERT_TRUE(QFile::remove(file_));
    ASSERT_TRUE(QDir().mkdir(file_));
    lib.setFavorite(QStringLiteral("/曲库/夏天.flac"), true);

    QString question;
    answerNextBox([&](QMessageBox* box) {
        question = box->text();
        clickBoxButton(box, QStringLiteral("取消"));
    });
    EXPECT_FALSE(window_->close());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(question.startsWith(QStringLiteral("资料库的更改还没有保存：%1（该位置是一个文件夹）").arg(file_)))
        << question.toStdString();

    const QString copy = root_.filePath(QStringLiteral("备份.json"));
    answerNextBox([&](QMessageBox* box) {
        answerNextFileDialog([&](QFileDialog* dialog) { typeIntoFileDialog(dialog, copy); });
        clickBoxButton(box, QStringLiteral("另存为…"));
    });
    EXPECT_TRUE(window_->close());
    EXPECT_FALSE(window_->isVisible());
    LibraryFile::Content saved;
    ASSERT_EQ(LibraryFile::parse(bytesOf(copy), &saved), LibraryFile::ReadStatus::Read);
    ASSERT_EQ(saved.tracks.size(), 2);
    EXPECT_TRUE(saved.tracks[1].favorite);
    EXPECT_TRUE(QFileInfo(file_).isDir()) << "the folder in the way is left alone";
}
