#include "app_identity.h"
#include "file_capabilities.h"
#include "library/library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A folder the scan cannot read must not make the records below it look
// deleted. Permissions do not stop root, so when the tests run as root the
// rescan runs in a child process that has given up root's file capabilities.
namespace {

class LibraryUnreadableFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Every folder on the way must be open to the unprivileged scanner.
        ASSERT_EQ(::chmod(QFile::encodeName(root_.path()).constData(), 0755), 0);
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
    }

    QString touch(const QString& rel)
    {
        const QString path = root_.filePath(rel);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    // Rescans the group folder in a child process as a user root's rights do not
    // cover; the child saves the library before it exits.
    static void rescanUnprivileged(const QString& group)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dropPermissionCapabilities();
            Library lib;
            if (!lib.load())
                ::_exit(11);
            lib.syncFromHome(group);
            ::_exit(lib.save() ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "96, 97: could not drop the file capabilities, 11: load failed, 12: save failed";
    }

    // A temporary folder that others can enter ($TMPDIR of the test harness is private).
    QTemporaryDir root_{QStringLiteral("/tmp/sorvane-unreadable-XXXXXX")};
};

void setMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }

} // namespace

TEST_F(LibraryUnreadableFolder, OnlyFilesKnownToBeGoneArePruned)
{
    struct Case {
        const char* name;
        const char* victim; // must survive the rescan with its favourite mark
        std::function<void(const QString& group, const QString& drive)> breakIt;
    };
    const Case cases[] = {
        {"sub-folder without any permission", "Music/Sub/a.mp3",
         [](const QString& g, const QString&) { setMode(g + "/Sub", 0); }},
        {"sub-folder that lists but cannot be entered", "Music/Sub/a.mp3",
         [](const QString& g, const QString&) { setMode(g + "/Sub", 0744 & ~0111); }},
        {"sub-folder that can be entered but not listed", "Music/Sub/a.mp3",
         [](const QString& g, const QString&) { setMode(g + "/Sub", 0711); }},
        {"group folder without any permission", "Music/Sub/a.mp3",
         [](const QString& g, const QString&) { setMode(g, 0); }},
        {"link to a drive that is not mounted", "Music/NAS/b.mp3",
         [](const QString&, const QString& drive) { QDir(drive).removeRecursively(); }},
        {"link that cannot be resolved (a loop)", "Music/NAS/b.mp3",
         [](const QString& g, const QString&) {
             QFile::remove(g + "/NAS");
             QFile::link(g + "/NAS", g + "/NAS");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString group = root_.filePath("Music");
        const QString drive = root_.filePath("Drive");
        if (QFileInfo::exists(group)) {
            setMode(group, 0755);
            setMode(group + "/Sub", 0755);
        }
        QDir(group).removeRecursively();
        QDir(drive).removeRecursively();
        QDir(root_.filePath("data")).removeRecursively();
        touch("Music/Sub/a.mp3");
        touch("Music/top.mp3");
        const QString deleted = touch("Music/gone.mp3");
        touch("Drive/b.mp3");
        ASSERT_TRUE(QFile::link(drive, group + "/NAS"));
        const QString victim = root_.filePath(c.victim);
        {
            Library lib;
            ASSERT_EQ(lib.syncFromHome(group), 4);
            ASSERT_TRUE(lib.setFavorite(victim, true));
            ASSERT_TRUE(lib.save());
        }

        // The control: a file really deleted in a readable folder goes in the same
        // rescan (unless the whole group folder is unreadable).
        ASSERT_TRUE(QFile::remove(deleted));
        c.breakIt(group, drive);
        const bool groupReadable = QFileInfo(group).permission(QFileDevice::ReadOther);
        rescanUnprivileged(group);

        Library lib;
        ASSERT_TRUE(lib.load());
        EXPECT_EQ(lib.trackByPath(deleted) == nullptr, groupReadable);
        EXPECT_NE(lib.trackByPath(root_.filePath("Music/top.mp3")), nullptr);
        EXPECT_NE(lib.trackByPath(victim), nullptr);
        EXPECT_EQ(lib.favoritePaths(), QStringList{victim});
    }
    setMode(root_.filePath("Music"), 0755);
    setMode(root_.filePath("Music/Sub"), 0755);
}
