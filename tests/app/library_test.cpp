/*
 * Checks Library and its file format end to end: loading with defaults and repairs, setting aside
 * unreadable files, copying an older file, the saved layout, folder sync, the path index, tags,
 * keys, practice settings and tuning. The fixture points XDG_DATA_HOME into a fresh temporary
 * folder and sets the organization and application names, so each Library built in a fixture test
 * reads and writes its library.json there. Tests usually write that file by hand with doc and
 * entry, load it, change the library, then flush or save and load a second Library to see what
 * reached disk. The path helpers and the two file readers are tested without the fixture, and the
 * reader test compares their results field by field through expectSameContent.
 */
#include "app_identity.h"
#include "library/library.h"
#include "library/library_file.h"
#include "library/library_paths.h"
#include "library/library_scanner.h"
#include "tag_bytes.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

// Lets gtest print a QString in failure messages as quoted UTF-8 text; argument lookup for QString
// finds it here.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::coreApp(); // queued batches need an event loop
        ASSERT_TRUE(root_.isValid());
        // With this and the two names below set, the library file resolves under root_/data, which
        // is fresh for each test.
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath("data")));
        QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
        QCoreApplication::setApplicationName(AppIdentity::kApplication);
    }

    // A throwaway Library reports the file path, so the result follows the environment set in
    // SetUp.
    QString libFile() const { return Library().filePath(); }
    QString dataDir() const { return QFileInfo(libFile()).path(); }

    // An empty file with an audio suffix: enough where durations do not matter.
    QString touch(const QString& rel, const std::string& bytes = {})
    {
        const QString path = root_.filePath(rel);
        // Parent folders are created first, so nested relative paths such as Music/Rock/Live/a.mp3
        // work.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Passing bytes lets a test write real tag or WAV data instead of an empty file.
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    void writeLibrary(const QByteArray& json)
    {
        QFile f(libFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    QByteArray fileBytes(const QString& path) const
    {
        QFile f(path);
        // A missing or unreadable file reads as empty bytes, which tests compare against directly.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // An unreadable file, or a root that is not an object, gives an empty object, so later lookups
    // return undefined values instead of failing.
    QJsonObject savedRoot() const { return QJsonDocument::fromJson(fileBytes(libFile())).object(); }

    QStringList brokenCopies() const
    {
        // Returns bare names of the set-aside copies in the data folder, not their full paths.
        return QDir(dataDir()).entryList({QStringLiteral("library.json.broken-*")}, QDir::Files);
    }

    QTemporaryDir root_;
};

QJsonObject entry(const QString& path, QJsonObject extra = {})
{
    // The path is inserted last, so it replaces any path key already in extra.
    extra.insert("path", path);
    return extra;
}

QByteArray doc(const QJsonArray& tracks, const QJsonArray& tags = {})
{
    // QJsonObject keeps its keys sorted and toJson indents, which matches the layout the library
    // writes.
    return QJsonDocument(QJsonObject{{"version", 1}, {"tags", tags}, {"tracks", tracks}}).toJson();
}

} // namespace

TEST_F(LibraryTest, LoadAppliesDefaultsAndRanges)
{
    const QString a = touch("a.mp3"), b = touch("b.mp3"), c = touch("c.mp3"), d = touch("d.mp3");
    const QJsonObject done{{"durationMs", 5000}, {"metaProbed", true}};
    // Adds done's two keys to each entry and overwrites any the entry already has, so only the
    // fields under test vary.
    auto with = [&](QJsonObject o) {
        for (auto it = done.begin(); it != done.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    // In entry a, tempo 300 and pitch -13 are out of range, so they fall back to 100 and 0 instead
    // of being clamped. In entry b, 25 and 12 sit on the range edges and are kept. In entry c, a
    // fractional tempo and a text pitch also fall back. In entry d, the empty id is replaced. The
    // entry with an empty path and the one with no path are dropped, which leaves four records. Of
    // the three tags, the one with an empty name and the one with an empty id are dropped.
    writeLibrary(doc({entry(a, with({{"tempoPercent", 300}, {"pitchSemiTones", -13}, {"id", "keep-id"}})),
                      entry(b, with({{"markAMs", 0}, {"markBMs", 1234}, {"tempoPercent", 25}, {"pitchSemiTones", 12}})),
                      entry(c, with({{"tempoPercent", 150.5}, {"pitchSemiTones", "3"}, {"tagIds", QJsonArray{"t1", "t2"}}})),
                      entry(d, with({{"id", ""}, {"bookmarks", QJsonArray{1, 9007199254740993LL}}})),
                      entry("", with({})), QJsonObject{{"durationMs", 1}}},
                     {QJsonObject{{"id", "t1"}, {"name", ""}}, QJsonObject{{"id", "t2"}, {"name", "练习"}},
                      QJsonObject{{"id", ""}, {"name", "x"}}}));
    const QByteArray before = fileBytes(libFile());

    Library lib;
    ASSERT_TRUE(lib.load());
    ASSERT_EQ(lib.tracks().size(), 4);
    const LibraryTrack& ta = lib.tracks()[0];
    EXPECT_EQ(ta.id, "keep-id");
    EXPECT_EQ(ta.tempoPercent, 100);
    EXPECT_EQ(ta.pitchSemiTones, 0);
    EXPECT_EQ(ta.markAMs, -1);
    EXPECT_EQ(ta.markBMs, -1);
    const LibraryTrack& tb = lib.tracks()[1];
    EXPECT_EQ(tb.markAMs, 0);
    EXPECT_EQ(tb.markBMs, 1234);
    EXPECT_EQ(tb.tempoPercent, 25);
    EXPECT_EQ(tb.pitchSemiTones, 12);
    const LibraryTrack& tc = lib.tracks()[2];
    EXPECT_EQ(tc.tempoPercent, 100);
    EXPECT_EQ(tc.pitchSemiTones, 0);
    EXPECT_EQ(tc.tagIds, (QStringList{"t1", "t2"}));
    const LibraryTrack& td = lib.tracks()[3];
    // A fresh 36-character id replaces the empty one.
    EXPECT_EQ(td.id.size(), 36);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so getting it back shows the
    // number is not read through a double.
    EXPECT_EQ(td.bookmarks, (QList<qint64>{1, 9007199254740993LL}));

    ASSERT_EQ(lib.tags().size(), 1);
    EXPECT_EQ(lib.tags()[0].name, "练习");
    // Nothing to repair: an empty path and empty tag names are skipped without a rewrite.
    EXPECT_EQ(fileBytes(libFile()), before);
}

TEST_F(LibraryTest, LoadRepairsAndRewritesOnce)
{
    const QString tagged = touch("tagged.mp3", tags::id3Tag(3, tags::id3Text(3, "TPE1", 3, "Choir")) + tags::frameBytes());
    const QString wav = touch("one.wav", tags::wavFile(1.5));
    // notes.txt is dropped for its suffix, which leaves three records. tagged is unprobed and has
    // stale credits, the WAV has no duration, and gone.flac does not exist.
    writeLibrary(doc({entry(root_.filePath("notes.txt"), {{"durationMs", 10}, {"metaProbed", true}}),
                      entry(tagged, {{"durationMs", 10}, {"metaProbed", false}, {"artist", "stale"}, {"composer", "old"}}),
                      entry(wav, {{"durationMs", 0}, {"metaProbed", true}}),
                      entry(root_.filePath("gone.flac"), {{"durationMs", 10}, {"metaProbed", false}, {"artist", "kept"}})}));

    Library lib;
    ASSERT_TRUE(lib.load());
    ASSERT_EQ(lib.tracks().size(), 3);
    // Loading reads no audio: the scanner's worker completes the records.
    EXPECT_EQ(lib.trackByPath(wav)->durationMs, 0);
    EXPECT_TRUE(lib.trackByPath(tagged)->artist == "stale");
    LibraryScanner scanner(lib);
    QSignalSpy finished(&scanner, &LibraryScanner::finished);
    // The first call reports the three incomplete records. The worker reports through queued
    // signals, so wait has to run the event loop that coreApp provides.
    EXPECT_EQ(scanner.completeLoaded(), 3);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(finished.at(0).at(0).toBool(), false);
    EXPECT_EQ(scanner.completeLoaded(), 1) << "only the missing file's record stays incomplete";
    scanner.cancel();
    ASSERT_TRUE(lib.flush());
    EXPECT_EQ(lib.trackByPath(tagged)->artist, "Choir");
    EXPECT_EQ(lib.trackByPath(tagged)->composer, ""); // all four fields overwritten
    EXPECT_TRUE(lib.trackByPath(tagged)->metaProbed);
    // tags::wavFile(1.5) writes 1.5 seconds of audio, which is stored as 1500 ms.
    EXPECT_EQ(lib.trackByPath(wav)->durationMs, 1500);
    // A missing file keeps its record and its credits.
    EXPECT_EQ(lib.trackByPath(root_.filePath("gone.flac"))->artist, "kept");
    EXPECT_FALSE(lib.trackByPath(root_.filePath("gone.flac"))->metaProbed);

    // The flushed file keeps load order without notes.txt, so tagged comes first and the WAV
    // record second.
    const QJsonArray saved = savedRoot().value("tracks").toArray();
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[0].toObject().value("path").toString(), tagged);
    EXPECT_EQ(saved[1].toObject().value("durationMs").toInteger(), 1500);
}

TEST_F(LibraryTest, FileWithNothingToReadIsSetAsideAtLoad)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // A root that is a list, text cut off inside the first key, and an empty file: none of them
    // has anything readable.
    const Case cases[] = {{"root_array", "[{\"path\": \"/x/a.mp3\"}]"}, {"truncated", "{\"tracks\": [{\"pa"}, {"empty", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left by the previous case are removed, so each case must make exactly one.
        for (const QString& old : brokenCopies())
            QFile::remove(QDir(dataDir()).filePath(old));
        writeLibrary(c.bytes);
        Library lib;
        EXPECT_FALSE(lib.load());
        EXPECT_TRUE(lib.tracks().isEmpty());
        EXPECT_TRUE(lib.tags().isEmpty());
        EXPECT_EQ(lib.loadReport().kind, LibraryLoadReport::Kind::Damaged);
        // Moved aside at once, byte for byte, so the window can say where it is.
        const QStringList aside = brokenCopies();
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(lib.loadReport().asideCopy, QDir(dataDir()).filePath(aside[0]));
        EXPECT_EQ(fileBytes(QDir(dataDir()).filePath(aside[0])), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(libFile())) << "nothing read: nothing to write yet";

        EXPECT_FALSE(lib.addTag("新标签").isEmpty());
        // Once something changes, flush writes a fresh file and leaves the single set-aside copy
        // alone.
        ASSERT_TRUE(lib.flush());
        EXPECT_EQ(brokenCopies().size(), 1);
        EXPECT_EQ(savedRoot().value("tags").toArray().size(), 1);
    }
}

TEST_F(LibraryTest, MissingFileIsAnEmptyLibraryAndLegacyIsCopied)
{
    Library empty;
    // With no file at all, load succeeds and creates nothing.
    EXPECT_TRUE(empty.load());
    EXPECT_TRUE(empty.tracks().isEmpty());
    EXPECT_FALSE(QFile::exists(libFile()));

    const QString legacy = root_.filePath(QStringLiteral("data/tavelin/Tavelin播放器/library.json"));
    QDir().mkpath(QFileInfo(legacy).path());
    const QString song = touch("old.mp3");
    // The older file sits at a separate path under the same data folder. Load copies its bytes
    // unchanged to the current path and leaves the original in place.
    const QByteArray legacyBytes = doc({entry(song, {{"durationMs", 100}, {"metaProbed", true}, {"favorite", true}})});
    {
        QFile f(legacy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(legacyBytes);
    }
    Library lib;
    ASSERT_TRUE(lib.load());
    ASSERT_EQ(lib.tracks().size(), 1);
    EXPECT_TRUE(lib.tracks()[0].favorite);
    EXPECT_EQ(fileBytes(libFile()), legacyBytes);
    EXPECT_EQ(fileBytes(legacy), legacyBytes);

    // Once the current file exists the legacy one is not read again.
    lib.setFavorite(song, false);
    lib.flush();
    Library again;
    again.load();
    // The legacy file still has favorite set to true, so reading false shows the current file is
    // the one being read.
    EXPECT_FALSE(again.tracks()[0].favorite);
}

TEST_F(LibraryTest, SavedFileKeyOrderAndOptionalKeys)
{
    const QString song = touch("Group/Rock/song.mp3");
    Library lib;
    ASSERT_EQ(lib.addTracks({song}), 1);
    ASSERT_TRUE(lib.flush());
    const QByteArray text = fileBytes(libFile());
    const QByteArray expectTrackKeys =
        "\"arranger\"\"artist\"\"bookmarks\"\"composer\"\"detectedKey\"\"durationMs\"\"favorite\"\"id\""
        "\"keyUncertain\"\"lyricist\"\"markAMs\"\"markBMs\"\"metaProbed\"\"path\"\"pitchSemiTones\"\"played\""
        "\"positionMs\"\"tagIds\"\"tempoPercent\"\"userKey\"";
    // Collects, in file order, each key that starts a trimmed line. Array elements are skipped
    // because they contain no quote followed by a colon and space. The tags list is empty here, so
    // the result is the top-level keys with one record's keys between them.
    auto keysInOrder = [](const QByteArray& t) {
        QByteArray keys;
        for (const QByteArray& line : t.split('\n')) {
            const QByteArray s = line.trimmed();
            if (s.startsWith('"') && s.contains("\": "))
                keys += s.left(s.indexOf("\": ") + 1);
        }
        return keys;
    };
    // A new record writes these twenty keys in name order. Keys with no value yet, such as
    // category and videoPath, are left out.
    EXPECT_EQ(keysInOrder(text), "\"tags\"\"tracks\"" + expectTrackKeys + "\"version\"");
    // A mark of -1 is still written rather than omitted.
    EXPECT_TRUE(text.contains("\n            \"markAMs\": -1,\n"));

    lib.setVideoPath(song, "/v/clip.mp4");
    // Makes Group a home folder, which gives the song the category Rock from the first folder
    // below it.
    lib.syncFromHome(root_.filePath("Group"));
    TrackPlayback pb;
    pb.markAMs = 9007199254740993LL; // above 2^53: must not pass through a double
    pb.bookmarks = {1, 2};
    lib.setTrackPlayback(song, pb);
    lib.flush();
    const QByteArray after = fileBytes(libFile());
    // Once set, the optional keys take their places in name order.
    EXPECT_TRUE(keysInOrder(after).contains("\"bookmarks\"\"category\"\"composer\""));
    EXPECT_TRUE(keysInOrder(after).contains("\"userKey\"\"videoPath\""));
    EXPECT_TRUE(after.contains("\"markAMs\": 9007199254740993,"));
    EXPECT_TRUE(after.contains("\"category\": \"Rock\""));
    EXPECT_EQ(savedRoot().value("version").toInt(), 1);

    // Text that needs escaping comes back as it went in, laid out as Qt lays out indented JSON.
    const QString odd = QString::fromUtf8("q\"b\\s/n\nt\tc\x01\x1f del\x7f 合唱 \xf0\x9f\x8e\xb5");
    lib.setVideoPath(song, odd);
    lib.addTag(odd);
    lib.addTag("second");
    lib.flush();
    const QByteArray written = fileBytes(libFile());
    // Reserializing the written file with Qt must give the same bytes, so the escapes and
    // indentation match Qt's own.
    EXPECT_EQ(written, QJsonDocument::fromJson(written).toJson(QJsonDocument::Indented));
    Library reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.trackByPath(song)->videoPath, odd);
    // addTag trims names, so the stored name is compared with the trimmed text.
    EXPECT_EQ(reloaded.tags()[0].name, odd.trimmed());
}

TEST_F(LibraryTest, SyncFromHomesCategoriesMovesAndPruning)
{
    const QString group = root_.filePath("Music");
    const QString live = touch("Music/Rock/Live/a.mp3");
    const QString top = touch("Music/b.FLAC");
    const QString moving = touch("Music/A/x.mp3");
    touch("Music/.hidden/c.mp3");
    touch("Music/.d.mp3");
    touch("Music/notes.txt");
    const QString outside = touch("Elsewhere/y.mp3");

    Library lib;
    ASSERT_EQ(lib.addTracks({outside}), 1);
    // The missing home is skipped and three songs are found. Hidden folders, dot files and
    // notes.txt are left out, and the upper-case .FLAC suffix counts as audio.
    EXPECT_EQ(lib.syncFromHomes({root_.filePath("nope"), group}), 3);
    ASSERT_EQ(lib.tracks().size(), 4);
    // The category is the folder path between the home and the file, and it is empty for a file
    // directly in the home.
    EXPECT_EQ(lib.trackByPath(live)->category, "Rock/Live");
    EXPECT_EQ(lib.trackByPath(top)->category, "");
    EXPECT_EQ(lib.trackByPath(moving)->category, "A");
    EXPECT_TRUE(lib.trackByPath(live)->metaProbed);
    EXPECT_EQ(lib.firstLevelFolders(), (QStringList{"A", "Rock"}));
    // pathsInFolder matches on the first folder level, so Rock/Live counts under Rock. An empty
    // name gives the records without a category, including the one added by hand.
    EXPECT_EQ(lib.pathsInFolder("Rock"), QStringList{live});
    EXPECT_EQ(lib.pathsInFolder(""), (QStringList{outside, top}));
    // A trailing slash on the folder is accepted.
    EXPECT_EQ(lib.pathsUnderDir(group + "/"), (QStringList{moving, top, live}));

    // Unchanged tree: nothing to do, nothing saved.
    lib.flush();
    // An unchanged tree must leave both writeCount and the file as they were.
    const int writes = lib.writeCount();
    const QByteArray saved = fileBytes(libFile());
    EXPECT_EQ(lib.syncFromHome(group), 0);
    lib.flush();
    EXPECT_EQ(lib.writeCount(), writes);
    EXPECT_EQ(fileBytes(libFile()), saved);

    // Only missing folders: every record stays, even those under an unreachable folder.
    EXPECT_EQ(lib.syncFromHomes({root_.filePath("gone"), QString()}), 0);
    EXPECT_EQ(lib.tracks().size(), 4);

    // A move inside the group folder loses the practice settings; the outside record survives.
    lib.setTrackPlayback(moving, TrackPlayback{3, 80, 100, 200, 0, {}});
    const QString moved = root_.filePath("Music/B/x.mp3");
    QDir().mkpath(QFileInfo(moved).path());
    ASSERT_TRUE(QFile::rename(moving, moved));
    // The 2 counts the pruned old path and the added new one. The new record starts from defaults,
    // so tempo is back to 100, and it is appended at the end.
    EXPECT_EQ(lib.syncFromHome(group), 2);
    EXPECT_EQ(lib.trackByPath(moving), nullptr);
    ASSERT_NE(lib.trackByPath(moved), nullptr);
    EXPECT_EQ(lib.trackByPath(moved)->category, "B");
    EXPECT_EQ(lib.trackPlayback(moved).tempoPercent, 100);
    EXPECT_EQ(lib.tracks().last().path, moved);
    EXPECT_NE(lib.trackByPath(outside), nullptr);

    lib.flush();
    Library reloaded;
    reloaded.load();
    EXPECT_EQ(reloaded.tracks().size(), 4);
}

TEST_F(LibraryTest, SyncDoesNotLoopThroughLinks)
{
    const QString group = root_.filePath("Music");
    const QString song = touch("Music/Sub/song.mp3");
    const QString shared = touch("Shared/extra.mp3");
    // back-to-top and self form cycles, so sync must finish and count each real file once.
    ASSERT_TRUE(QFile::link(group, root_.filePath("Music/Sub/back-to-top")));
    ASSERT_TRUE(QFile::link(root_.filePath("Music/Sub"), root_.filePath("Music/Sub/self")));
    ASSERT_TRUE(QFile::link(root_.filePath("Shared"), root_.filePath("Music/Linked")));

    Library lib;
    // Two songs are found: the one in Sub and the one reached through Linked. The looping links
    // add nothing.
    EXPECT_EQ(lib.syncFromHome(group), 2);
    ASSERT_NE(lib.trackByPath(song), nullptr);
    // A link to a folder outside the tree is followed as the file system presents it.
    const LibraryTrack* viaLink = lib.trackByPath(root_.filePath("Music/Linked/extra.mp3"));
    ASSERT_NE(viaLink, nullptr);
    EXPECT_EQ(viaLink->category, "Linked");
}

TEST_F(LibraryTest, IndexFollowsRemovalsRepathAndDuplicates)
{
    const QString a = touch("a.mp3"), b = touch("b.mp3"), c = touch("c.mp3");
    const QJsonObject done{{"durationMs", 5}, {"metaProbed", true}};
    QJsonObject first = done, second = done;
    first.insert("id", "first");
    second.insert("id", "second");
    // Two entries share path a and both are kept at load, so there are four records in all.
    writeLibrary(doc({entry(a, first), entry(b, done), entry(a, second), entry(c, done)}));
    Library lib;
    ASSERT_TRUE(lib.load());
    // The index points at the first record with a given path. Removing that record exposes the
    // second, and c's position shifts from 3 to 2.
    EXPECT_EQ(lib.trackByPath(a)->id, "first");
    ASSERT_TRUE(lib.removeTrackByPath(a));
    EXPECT_EQ(lib.trackByPath(a)->id, "second");
    EXPECT_EQ(lib.trackByPath(c), &lib.tracks()[2]);

    // Repath: taken path refused, same path after cleaning accepted, new path moves the record.
    EXPECT_FALSE(lib.repath(b, c));
    EXPECT_EQ(lib.trackByPath(b)->path, b);
    // A path that cleans to b's own path is accepted, since it is no clash.
    EXPECT_TRUE(lib.repath(b, root_.path() + "/./sub/../b.mp3"));
    EXPECT_FALSE(lib.repath(b, ""));
    EXPECT_FALSE(lib.repath(root_.filePath("unknown.mp3"), root_.filePath("z.mp3")));
    const QString renamed = root_.filePath("renamed.mp3");
    EXPECT_TRUE(lib.repath(b, root_.path() + "/x/../renamed.mp3"));
    EXPECT_EQ(lib.trackByPath(b), nullptr);
    EXPECT_EQ(lib.trackByPath(renamed)->path, renamed);
    EXPECT_EQ(lib.tracks()[0].path, renamed); // keeps its place in the list

    lib.flush();
    Library reloaded;
    reloaded.load();
    // The renamed b and the remaining duplicate of a are both written, so three records come back.
    EXPECT_EQ(reloaded.tracks().size(), 3);
    EXPECT_NE(reloaded.trackByPath(renamed), nullptr);

    lib.clearTracks();
    EXPECT_EQ(lib.trackByPath(c), nullptr);
    EXPECT_EQ(lib.addTracks({c, c}), 1); // the second one finds the first
}

TEST_F(LibraryTest, TagsAndTheirMessages)
{
    const QString a = touch("a.mp3"), b = touch("b.mp3");
    Library lib;
    lib.addTracks({a, b});
    QString error;
    // Names are trimmed before they are checked. A blank name returns an empty id and the
    // empty-name message.
    EXPECT_EQ(lib.addTag("  ", &error), "");
    EXPECT_EQ(error, "标签名不能为空");
    const QString rock = lib.addTag("  Rock ", &error);
    // A new tag id is 36 characters long.
    EXPECT_EQ(rock.size(), 36);
    EXPECT_EQ(lib.tags()[0].name, "Rock");
    error.clear();
    EXPECT_EQ(lib.addTag("Rock", &error), "");
    EXPECT_EQ(error, "标签名已存在");
    // Name clashes are case-sensitive, so rock becomes a separate tag.
    const QString lower = lib.addTag("rock", &error);
    EXPECT_FALSE(lower.isEmpty());

    EXPECT_FALSE(lib.renameTag("no-such-id", "X", &error));
    EXPECT_EQ(error, "标签不存在");
    EXPECT_FALSE(lib.renameTag(rock, " ", &error));
    EXPECT_EQ(error, "标签名不能为空");
    EXPECT_FALSE(lib.renameTag(rock, "rock", &error));
    EXPECT_EQ(error, "标签名已存在");
    EXPECT_TRUE(lib.renameTag(rock, "Rock", &error)); // its own name is no clash
    EXPECT_TRUE(lib.hasTagName("Rock"));
    // The second argument leaves one tag out of the search, so Rock's own id does not count.
    EXPECT_FALSE(lib.hasTagName("Rock", rock));

    // Unknown ids and repeats are dropped, and first-seen order is kept: lower, then rock.
    EXPECT_TRUE(lib.setTrackTagIds(a, {lower, "unknown", rock, lower}));
    EXPECT_EQ(lib.trackByPath(a)->tagIds, (QStringList{lower, rock}));
    EXPECT_EQ(lib.tagNamesForPath(a), (QStringList{"rock", "Rock"}));
    // Neither path is new; the count is 1 because only b gains the tag.
    EXPECT_EQ(lib.addTracks({b, a}, rock), 1); // a already carries it
    EXPECT_EQ(lib.filteredPaths(rock), (QStringList{a, b}));
    // An empty tag id means no filter.
    EXPECT_EQ(lib.filteredPaths(""), (QStringList{a, b}));

    lib.untagAll(rock);
    EXPECT_TRUE(lib.filteredPaths(rock).isEmpty());
    EXPECT_TRUE(lib.removeTag(lower));
    EXPECT_FALSE(lib.removeTag(lower));
    // Removing a tag also takes its id off the records that carried it.
    EXPECT_TRUE(lib.trackByPath(a)->tagIds.isEmpty());

    lib.flush();
    Library reloaded;
    reloaded.load();
    ASSERT_EQ(reloaded.tags().size(), 1);
    EXPECT_EQ(reloaded.tags()[0].id, rock);
}

TEST_F(LibraryTest, KeysAndPracticeSettings)
{
    const QString a = touch("a.mp3");
    const QString video = touch("a.mp4");
    Library lib;
    lib.addTracks({a});
    // A newly added record needs key detection.
    EXPECT_EQ(lib.pathsNeedingKeyDetection(), QStringList{a});
    EXPECT_TRUE(lib.setUserKey(a, "A_minor"));
    // A minor key is stored as its relative major, so A minor becomes C major. Below, E minor
    // becomes G major and B minor becomes D major.
    EXPECT_EQ(lib.trackByPath(a)->userKey, "C_major");
    EXPECT_EQ(lib.pathsNeedingKeyDetection(), QStringList{a}); // a chosen key does not exempt it
    EXPECT_TRUE(lib.setDetectedKey(a, "E_minor", true, "B_minor"));
    EXPECT_EQ(lib.trackByPath(a)->detectedKey, "G_major");
    EXPECT_TRUE(lib.trackByPath(a)->keyUncertain);
    EXPECT_EQ(lib.trackByPath(a)->keyAlternative, "D_major");
    // A user key wins over the detected one; clearing the user key falls back to the detected key.
    EXPECT_EQ(lib.effectiveKey(a), "C_major");
    EXPECT_TRUE(lib.setUserKey(a, ""));
    EXPECT_EQ(lib.effectiveKey(a), "G_major");
    EXPECT_TRUE(lib.setDetectedKey(a, "Db_major", false, "A_major"));
    EXPECT_EQ(lib.trackByPath(a)->detectedKey, "");
    EXPECT_EQ(lib.trackByPath(a)->keyAlternative, ""); // a sure estimate names no other key
    EXPECT_FALSE(lib.setUserKey(root_.filePath("unknown.mp3"), "C_major"));

    struct Row {
        TrackPlayback in;
        TrackPlayback want;
    };
    // setTrackPlayback clamps instead of resetting: pitch to -12..12, tempo to 25..225, and a
    // negative position to 0. So -20 gives -12, 10 gives 25 and 300 gives 225. Marks are kept even
    // when B comes before A, and bookmarks are kept as given.
    const Row rows[] = {
        {{-20, 10, 5, 7, -5, {3}}, {-12, 25, 5, 7, 0, {3}}},
        {{13, 300, -1, -1, 42, {}}, {12, 225, -1, -1, 42, {}}},
        {{-3, 80, 1000, 900, 0, {1, 2}}, {-3, 80, 1000, 900, 0, {1, 2}}},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(lib.setTrackPlayback(a, r.in));
        // Each row is checked after a reload, so the clamped values are the ones on disk.
        lib.flush();
        Library reloaded;
        reloaded.load();
        const TrackPlayback got = reloaded.trackPlayback(a);
        EXPECT_EQ(got.pitchSemiTones, r.want.pitchSemiTones);
        EXPECT_EQ(got.tempoPercent, r.want.tempoPercent);
        EXPECT_EQ(got.markAMs, r.want.markAMs);
        EXPECT_EQ(got.markBMs, r.want.markBMs);
        EXPECT_EQ(got.positionMs, r.want.positionMs);
        EXPECT_EQ(got.bookmarks, r.want.bookmarks);
    }
    // An unknown path gives the default playback settings.
    const TrackPlayback unknown = lib.trackPlayback("/nowhere.mp3");
    EXPECT_EQ(unknown.tempoPercent, 100);
    EXPECT_EQ(unknown.markAMs, -1);

    // A negative duration is stored as 0.
    EXPECT_TRUE(lib.setDurationMs(a, -5));
    EXPECT_EQ(lib.trackByPath(a)->durationMs, 0);
    EXPECT_TRUE(lib.setFavorite(a, true));
    EXPECT_EQ(lib.favoritePaths(), QStringList{a});
    EXPECT_TRUE(lib.setPlayed(a, true));
    // Repeats and unknown paths are ignored, so only one record is cleared.
    EXPECT_EQ(lib.clearPlayed({a, a, "/nowhere.mp3"}), 1);
    EXPECT_TRUE(lib.setVideoPath(a, video));
    EXPECT_EQ(lib.videoPathFor(a), video);
    // videoPathFor returns empty once the video file is gone.
    QFile::remove(video);
    EXPECT_EQ(lib.videoPathFor(a), "");
}

TEST_F(LibraryTest, TuningCentsRoundTripAndOlderFiles)
{
    const QString a = touch("a.mp3"), b = touch("b.mp3"), c = touch("c.mp3");
    const QJsonObject done{{"durationMs", 5}, {"metaProbed", true}};
    auto with = [&](QJsonObject o) {
        for (auto it = done.begin(); it != done.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    // Older files have no key; a value out of range or not a whole number is unknown.
    writeLibrary(doc({entry(a, with({})), entry(b, with({{"tuningCents", 99}})), entry(c, with({{"tuningCents", 12.5}}))}));
    Library lib;
    ASSERT_TRUE(lib.load());
    for (const QString& p : {a, b, c})
        EXPECT_FALSE(lib.trackByPath(p)->tuningCents.has_value()) << p.toStdString();

    struct Case {
        std::optional<int> set;
        std::optional<int> stored;
    };
    // Setting clamps to -50..50, so -80 gives -50 and 51 gives 50. A 0 is stored as a value with
    // its key written, while nullopt removes the key.
    const Case cases[] = {{7, 7}, {-50, -50}, {-80, -50}, {51, 50}, {0, 0}, {std::nullopt, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set ? *c.set : 1000);
        ASSERT_TRUE(lib.setTuningCents(a, c.set));
        lib.save();
        const QJsonObject saved = savedRoot().value("tracks").toArray()[0].toObject();
        // The key appears in the saved record only while a value is stored.
        EXPECT_EQ(saved.contains("tuningCents"), c.stored.has_value());
        Library reloaded;
        ASSERT_TRUE(reloaded.load());
        EXPECT_EQ(reloaded.trackByPath(a)->tuningCents, c.stored);
        // Setting the tuning leaves tempo untouched.
        EXPECT_EQ(reloaded.trackByPath(a)->tempoPercent, 100);
    }
    EXPECT_FALSE(lib.setTuningCents(root_.filePath("unknown.mp3"), 3));
}

TEST_F(LibraryTest, PathsCompareExactly)
{
    // Folders that differ only in letter case, or share a prefix, are different folders.
    const QString upper = root_.filePath("G/Music"), lower = root_.filePath("G/music"),
                  longer = root_.filePath("G/MusicX");
    const QString a = touch("G/Music/a.mp3"), b = touch("G/music/b.mp3"), c = touch("G/MusicX/Rock/c.mp3");
    const QString gone = root_.filePath("G/Music/gone.mp3");
    writeLibrary(doc({entry(gone, {{"durationMs", 5}, {"metaProbed", true}, {"favorite", true}})}));
    Library lib;
    ASSERT_TRUE(lib.load());
    // Syncing the lower-case folder and the longer one adds b and c but keeps gone, which lies
    // under neither.
    EXPECT_EQ(lib.syncFromHomes({lower, longer}), 2);
    ASSERT_TRUE(lib.setFavorite(b, true));
    ASSERT_TRUE(lib.setFavorite(c, true));
    EXPECT_EQ(lib.trackByPath(c)->category, "Rock");

    // Scanning /G/Music adds its song and prunes only its missing one.
    EXPECT_EQ(lib.syncFromHome(upper), 2);
    EXPECT_EQ(lib.trackByPath(gone), nullptr);
    // Only b and c are still favorites, because gone's favorite went with its record.
    EXPECT_EQ(lib.favoritePaths(), (QStringList{b, c}));

    struct Case {
        QString dir;
        QStringList under;
    };
    // A trailing slash matches the same folder, while a different case or a bare prefix matches
    // nothing.
    const Case cases[] = {{upper, {a}}, {upper + "/", {a}}, {lower, {b}}, {longer, {c}},
                          {root_.filePath("G/MUSIC"), {}}, {root_.filePath("G/Musi"), {}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.dir.toStdString());
        QStringList got = lib.pathsUnderDir(k.dir);
        EXPECT_EQ(got, k.under);
    }
    EXPECT_EQ(lib.trackByPath(root_.filePath("G/MUSIC/a.mp3")), nullptr);
    EXPECT_NE(lib.trackByPath(a), nullptr);
}

TEST(LibraryPaths, ExactComparisons)
{
    struct Case {
        const char* file;
        const char* dir;
        bool under;
        const char* category;
    };
    // The file path is cleaned first, so Music/.. leads into MusicX. A folder counts as under
    // itself, and under the root folder the category is G.
    const Case cases[] = {
        {"/G/Music/a.mp3", "/G/Music", true, ""},
        {"/G/Music/Rock/Live/a.mp3", "/G/Music/", true, "Rock/Live"},
        {"/G/music/a.mp3", "/G/Music", false, ""},
        {"/G/MusicX/a.mp3", "/G/Music", false, ""},
        {"/G/Music/../MusicX/a.mp3", "/G/MusicX", true, ""},
        {"/G/Music", "/G/Music", true, ""},
        {"/G/a.mp3", "/", true, "G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + c.dir);
        EXPECT_EQ(isPathUnder(c.file, c.dir), c.under);
        // categoryInFolder is given a path that is already cleaned.
        EXPECT_EQ(categoryInFolder(QDir::cleanPath(c.file), c.dir), c.category);
    }
    EXPECT_TRUE(isSamePath("/G/Music/./a.mp3", "/G/Music/x/../a.mp3"));
    EXPECT_FALSE(isSamePath("/G/Music/a.mp3", "/G/music/a.mp3"));
    // Two empty paths never count as the same.
    EXPECT_FALSE(isSamePath("", ""));
}

TEST(LibraryPaths, SameFileByIdentity)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString song = dir.filePath("Song.mp3"), other = dir.filePath("song.mp3");
    for (const QString& p : {song, other}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString link = dir.filePath("link.mp3");
    ASSERT_TRUE(QFile::link(song, link));
    // A link and its target count as the same file.
    EXPECT_TRUE(isSameFile(song, link));
    // Names that differ only in case are two separate files here, and both were created above.
    EXPECT_FALSE(isSameFile(song, other));
    // Paths to a missing file are compared after cleaning, and case still matters.
    EXPECT_TRUE(isSameFile(dir.filePath("missing.mp3"), dir.path() + "/x/../missing.mp3"));
    EXPECT_FALSE(isSameFile(dir.filePath("missing.mp3"), dir.filePath("MISSING.mp3")));
}

// A value ending in half a surrogate pair (a broken tag) must not leak into
// the next value written, which is often the song's path.
TEST_F(LibraryTest, HalfSurrogatesNeverReachTheNextValue)
{
    // Each string field and tagIds takes its turn; in each pass only record 0 gets the broken
    // value, in that one field.
    const char* fields[] = {"arranger", "artist", "category", "composer", "detectedKey",
                            "id", "lyricist", "userKey", "videoPath", "tagIds"};
    // JSON escapes for a lone high surrogate and a lone low surrogate.
    const char* halves[] = {"\\ud83d", "\\udc00"};
    const QStringList stringKeys{"arranger", "artist", "category", "composer", "detectedKey",
                                 "id", "lyricist", "userKey", "videoPath"};
    for (const char* field : fields) {
        for (const char* half : halves) {
            SCOPED_TRACE(std::string(field) + " ending in " + half);
            QJsonArray tracks;
            QStringList paths;
            for (int i = 0; i < 2; ++i) {
                paths << root_.filePath(QStringLiteral("Lied %1 合唱.mp3").arg(i));
                QJsonObject o{{"path", paths.last()}, {"durationMs", 5}, {"metaProbed", true}, {"tagIds", QJsonArray{"t"}}};
                for (const QString& k : stringKeys)
                    o.insert(k, "a"); // one-character values follow the broken one
                if (i == 0)
                    o.insert(field, QString(field) == "tagIds" ? QJsonValue(QJsonArray{"x@@"}) : QJsonValue("x@@"));
                tracks.append(o);
            }
            QByteArray json = doc(tracks, {QJsonObject{{"id", "t"}, {"name", "n@@"}}});
            // The escape is swapped in as raw text after serializing, so the file carries it
            // exactly as written here.
            json.replace("@@", half);
            writeLibrary(json);

            Library lib;
            ASSERT_TRUE(lib.load());
            ASSERT_EQ(lib.tracks().size(), 2);
            // The broken record is saved and read back before anything is checked.
            ASSERT_TRUE(lib.save());
            Library reloaded;
            ASSERT_TRUE(reloaded.load());
            ASSERT_EQ(reloaded.tracks().size(), 2);
            // A lone surrogate comes back as x followed by U+FFFD.
            const QString broken = QStringLiteral("x") + QChar(QChar::ReplacementCharacter);
            for (int i = 0; i < 2; ++i) {
                const LibraryTrack* t = reloaded.trackByPath(paths[i]);
                ASSERT_NE(t, nullptr) << "record " << i << " lost its path";
                const QJsonObject saved = savedRoot().value("tracks").toArray()[i].toObject();
                for (const QString& k : stringKeys) {
                    // Every other string field in both records must still read a, and record 1
                    // must keep its path.
                    const QString want = i == 0 && k == field ? broken : QStringLiteral("a");
                    EXPECT_EQ(saved.value(k).toString(), want) << k.toStdString();
                }
                EXPECT_EQ(saved.value("tagIds").toArray()[0].toString(),
                          i == 0 && QString(field) == "tagIds" ? broken : QStringLiteral("t"));
            }
            EXPECT_EQ(reloaded.tags().at(0).name, QStringLiteral("n") + QChar(QChar::ReplacementCharacter));
        }
    }
}

namespace {

// Compares every field both readers fill: tags first, then the dropped value, then each record in
// order.
void expectSameContent(const LibraryFile::Content& a, const LibraryFile::Content& b)
{
    ASSERT_EQ(a.tags.size(), b.tags.size());
    for (qsizetype i = 0; i < a.tags.size(); ++i) {
        EXPECT_EQ(a.tags[i].id, b.tags[i].id);
        EXPECT_EQ(a.tags[i].name, b.tags[i].name);
    }
    EXPECT_EQ(a.dropped, b.dropped);
    ASSERT_EQ(a.tracks.size(), b.tracks.size());
    for (qsizetype i = 0; i < a.tracks.size(); ++i) {
        const LibraryTrack& x = a.tracks[i];
        const LibraryTrack& y = b.tracks[i];
        SCOPED_TRACE(x.path.toStdString());
        if (x.id.size() != 36 || y.id.size() != 36) { // fresh ids differ by design
            EXPECT_EQ(x.id, y.id);
        }
        EXPECT_EQ(x.path, y.path);
        EXPECT_EQ(x.tagIds, y.tagIds);
        EXPECT_EQ(x.detectedKey, y.detectedKey);
        EXPECT_EQ(x.userKey, y.userKey);
        EXPECT_EQ(x.keyUncertain, y.keyUncertain);
        EXPECT_EQ(x.keyAlternative, y.keyAlternative);
        EXPECT_EQ(x.durationMs, y.durationMs);
        EXPECT_EQ(x.pitchSemiTones, y.pitchSemiTones);
        EXPECT_EQ(x.tempoPercent, y.tempoPercent);
        EXPECT_EQ(x.markAMs, y.markAMs);
        EXPECT_EQ(x.markBMs, y.markBMs);
        EXPECT_EQ(x.positionMs, y.positionMs);
        EXPECT_EQ(x.bookmarks, y.bookmarks);
        EXPECT_EQ(x.tuningCents, y.tuningCents);
        EXPECT_EQ(x.favorite, y.favorite);
        EXPECT_EQ(x.played, y.played);
        EXPECT_EQ(x.metaProbed, y.metaProbed);
        EXPECT_EQ(x.artist, y.artist);
        EXPECT_EQ(x.composer, y.composer);
        EXPECT_EQ(x.lyricist, y.lyricist);
        EXPECT_EQ(x.arranger, y.arranger);
        EXPECT_EQ(x.videoPath, y.videoPath);
        EXPECT_EQ(x.category, y.category);
    }
}

} // namespace

// The one-pass reader must read what this program writes, and agree with
// QJsonDocument on everything else (or leave it to it).
TEST(LibraryFileReader, AgreesWithTheDocumentReader)
{
    // Six records vary by parity and index, with durations near 2^53 + 1, quotes, backslashes and
    // tabs in paths, control characters in the artist, and tuning on odd records only.
    QList<LibraryTrack> tracks;
    for (int i = 0; i < 6; ++i) {
        LibraryTrack t;
        t.id = QStringLiteral("id-%1").arg(i);
        t.path = QStringLiteral("/音乐/Group %1/\"q\" \\ song\t%1.mp3").arg(i);
        t.tagIds = i % 2 ? QStringList{"t1", "t2"} : QStringList{};
        t.detectedKey = "G_major";
        t.userKey = i % 3 ? "" : "C_major";
        t.keyUncertain = i % 2;
        t.keyAlternative = i % 2 ? "D_major" : "";
        t.durationMs = 9007199254740993LL - i;
        t.pitchSemiTones = i - 3;
        t.tempoPercent = 60 + i;
        t.markAMs = i % 2 ? -1 : 1000;
        t.markBMs = -1;
        t.positionMs = i;
        t.bookmarks = {1, -2, 9007199254740993LL};
        if (i % 2)
            t.tuningCents = -50 + i;
        t.favorite = i % 2;
        t.played = !(i % 2);
        t.metaProbed = true;
        t.artist = QString::fromUtf8("歌手 \xf0\x9f\x8e\xb5 ") + QChar(0x1f) + QChar(0x7f);
        t.lyricist = "a/b";
        t.category = i % 2 ? "Rock/Live" : "";
        t.videoPath = i == 3 ? "/v/clip.mp4" : "";
        tracks << t;
    }
    const QByteArray written = LibraryFile::serialize({{"t1", "练习"}, {"t2", "x\ny"}}, tracks);
    LibraryFile::Content direct, document;
    // What this program writes must read fully with both readers and give the same records.
    ASSERT_EQ(LibraryFile::parse(written, &direct, LibraryFile::Reader::Direct), LibraryFile::ReadStatus::Read);
    ASSERT_EQ(LibraryFile::parse(written, &document, LibraryFile::Reader::Document), LibraryFile::ReadStatus::Read);
    expectSameContent(direct, document);
    EXPECT_EQ(direct.tracks.size(), 6);
    // Record 1 has tuning -50 + 1 = -49, and its alternative key is kept because the record is
    // marked unsure.
    EXPECT_EQ(direct.tracks[1].tuningCents, -49);
    EXPECT_EQ(direct.tracks[1].keyAlternative, "D_major");

    // Inputs the writer never produces: fractions and text where integers go, wrong types,
    // duplicate keys, unknown nested values, escapes and a lone surrogate, unusable records,
    // out-of-range and oversized numbers, trailing text, a list root, invalid UTF-8, a cut-off
    // file, wrong container types and an empty object.
    const QByteArray odd[] = {
        R"({"tracks": [{"path": "/a.mp3", "tempoPercent": 150.5, "pitchSemiTones": "3", "durationMs": 1e3}]})",
        R"({"tracks": [{"path": "/a.mp3", "favorite": 1, "played": null, "tagIds": ["a", 2], "bookmarks": [1, "x", 2.5]}]})",
        R"({"tracks": [{"path": "/a.mp3", "markAMs": 5, "markAMs": 7}], "tags": [{"id": "i", "name": "n", "x": {"y": [1, {}]}}]})",
        R"({"tracks": [{"path": "/a\u00e9\ud83c\udfb5.mp3", "artist": "\ud800x"}, {"path": "/b.txt"}, {"id": ""}, 5]})",
        R"({"tracks": [{"path": "/a.mp3", "tuningCents": 51, "tempoPercent": 25, "pitchSemiTones": -13}], "version": 1})",
        R"({"tracks": [{"path": "/a.mp3", "durationMs": 99999999999999999999}]})",
        R"({"tracks": [{"path": "/a.mp3"}]} trailing)",
        // The other key of an unsure estimate: read as a major id, kept only while unsure.
        R"({"tracks": [{"path": "/a.mp3", "keyUncertain": true, "keyAlternative": "B_minor"}, {"path": "/b.mp3", "keyAlternative": "A_major"}, {"path": "/c.mp3", "keyUncertain": true, "keyAlternative": "H"}]})",
        R"([{"path": "/a.mp3"}])",
        "{\"tracks\": [{\"path\": \"/bad\xff.mp3\"}]}",
        R"({"tracks": [{"path": "/a.mp3", "artist": "x)",
        R"({"tracks": {"path": "/a.mp3"}, "tags": "none"})",
        R"({})",
    };
    for (const QByteArray& bytes : odd) {
        SCOPED_TRACE(bytes.toStdString());
        LibraryFile::Content any, doc;
        // The default reader must return the same status as the document reader, so damaged or
        // unreadable input is judged the same way, and it must also produce the same content.
        EXPECT_EQ(LibraryFile::parse(bytes, &any), LibraryFile::parse(bytes, &doc, LibraryFile::Reader::Document));
        expectSameContent(any, doc);
    }
}
