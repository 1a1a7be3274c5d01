// Sections in library.json: an optional field that a file from before it
// neither gains nor loses, read the same by all three readers, entries that
// cannot be used dropped alone, and carried when a song is renamed.
#include "app_identity.h"
#include "library/library.h"
#include "library/library_file.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Template of one song record in the writer's layout at nesting depth two, with keys in name
// order. N marks the song number in the id and the path. SECTIONS marks where a sections block
// goes, between practiceMs and tagIds as name order puts it.
const QByteArray kSong = R"(
        {
            "arranger": "",
            "artist": "",
            "bookmarks": [
            ],
            "composer": "",
            "detectedKey": "",
            "durationMs": 65000,
            "favorite": false,
            "id": "0f6c2d1e-0000-4000-8000-00000000000N",
            "keyUncertain": false,
            "lyricist": "",
            "markAMs": -1,
            "markBMs": -1,
            "metaProbed": true,
            "path": "/music/N.flac",
            "pitchSemiTones": 0,
            "played": false,
            "positionMs": 0,
            "practiceMs": 1200,SECTIONS
            "tagIds": [
            ],
            "tempoPercent": 100,
            "userKey": ""
        })";

// Builds a whole library file in the writer's layout with one song per list entry. An empty entry
// gives a song with no sections key; any other entry is pasted in as that song's sections block.
QByteArray file(const QList<QByteArray>& sectionsPerSong)
{
    QByteArray out = "{\n    \"tags\": [\n    ],\n    \"tracks\": [";
    for (int i = 0; i < sectionsPerSong.size(); ++i) {
        QByteArray song = kSong;
        // SECTIONS itself contains an N, so it is cut to S before N becomes the number, and after
        // that only the marker can match ",S". For entry 1 of {"", kTwo}, song 2 gets an id ending
        // in 2, the path /music/2.flac, and kTwo right after "practiceMs": 1200,.
        song.replace("SECTIONS", "S").replace("N", QByteArray::number(i + 1)).replace(",S", "," + sectionsPerSong[i]);
        // Each song text begins with a newline, so a bare comma after the previous closing brace
        // keeps the indented layout.
        out += (i ? "," : "") + song;
    }
    return out + "\n    ],\n    \"version\": 1\n}\n";
}

// Two sections already in start order, one of them with a name that needs an escaped quote. The
// trailing comma lets the block follow practiceMs.
const QByteArray kTwo = R"(
            "sections": [
                {
                    "endMs": 12000,
                    "name": "前奏",
                    "startMs": 0
                },
                {
                    "endMs": 30500,
                    "name": "主歌 \"A\"",
                    "startMs": 12000
                }
            ],)";

// These are the two readers named explicitly; parse without a reader argument is exercised on its
// own below.
constexpr LibraryFile::Reader kReaders[] = {LibraryFile::Reader::Direct, LibraryFile::Reader::Document};

} // namespace

TEST(LibrarySections, StoredSortedOnlyWhereThereAreAnyAndReadBackByBothReaders)
{
    const QByteArray bytes = file({"", kTwo});
    const QList<SongSection> expected{{QStringLiteral("前奏"), 0, 12000}, {QStringLiteral("主歌 \"A\""), 12000, 30500}};
    for (auto reader : kReaders) {
        LibraryFile::Content c;
        ASSERT_EQ(LibraryFile::parse(bytes, &c, reader), LibraryFile::ReadStatus::Read);
        ASSERT_EQ(c.tracks.size(), 2);
        EXPECT_TRUE(c.tracks[0].sections.isEmpty());
        EXPECT_EQ(c.tracks[1].sections, expected);
        // A parse with no changes must serialize back to the same bytes, so song 1 gains no
        // sections key. Comparing as std::string lets a failure print both texts.
        EXPECT_EQ(LibraryFile::serialize(c.tags, c.tracks).toStdString(), bytes.toStdString());
    }
    // Written from records: sorted, and an older song gains no field.
    LibraryFile::Content c;
    ASSERT_EQ(LibraryFile::parse(file({"", ""}), &c), LibraryFile::ReadStatus::Read);
    EXPECT_EQ(LibraryFile::serialize(c.tags, c.tracks), file({"", ""})) << "an older file is written back byte for byte";
    // Setting the second song's sections on an older file's records must give the same bytes as
    // the file that already carried them.
    c.tracks[1].sections = expected;
    EXPECT_EQ(LibraryFile::serialize(c.tags, c.tracks).toStdString(), bytes.toStdString());
}

TEST(LibrarySections, UnusableEntriesAreDroppedAloneInEveryReader)
{
    const QByteArray messy = R"(
            "sections": [
                {"endMs": 30500, "name": "late first", "startMs": 20000},
                {"endMs": 5000, "name": "backwards", "startMs": 9000},
                {"endMs": 5000, "name": 7, "startMs": 1000},
                {"endMs": 5000, "name": null, "startMs": 1000},
                {"endMs": 5000, "name": "negative", "startMs": -1},
                {"endMs": "9000", "name": "text end", "startMs": 1000},
                {"name": "no end", "startMs": 1000},
                {"endMs": 9000, "future": [1, 2], "name": "  ok  ", "startMs": 1000},
                {"endMs": 21000, "name": "overlaps", "startMs": 8000}
            ],)";
    // Only three entries survive. An entry is dropped for a negative start, an end before its
    // start, or a name or end that is missing or of the wrong type. The rest are sorted by start,
    // and each start is raised to the previous end: ok 1000–9000, then overlaps moves from 8000 to
    // 9000, then late first moves from 20000 to 21000. The name "  ok  " is trimmed and its
    // unknown key is ignored.
    const QList<SongSection> expected{{QStringLiteral("ok"), 1000, 9000}, {QStringLiteral("overlaps"), 9000, 21000},
                                      {QStringLiteral("late first"), 21000, 30500}};
    const QByteArray bytes = file({messy});
    for (auto reader : kReaders) {
        LibraryFile::Content c;
        ASSERT_EQ(LibraryFile::parse(bytes, &c, reader), LibraryFile::ReadStatus::Read);
        ASSERT_EQ(c.tracks.size(), 1);
        EXPECT_EQ(c.tracks[0].sections, expected);
        EXPECT_EQ(c.tracks[0].practiceMs, 1200) << "the rest of the song is read";
    }
    // The salvage reader of a file cut short after the song keeps them.
    const QByteArray damaged = bytes.left(bytes.lastIndexOf(']'));
    LibraryFile::Content c;
    EXPECT_EQ(LibraryFile::parse(damaged, &c), LibraryFile::ReadStatus::Damaged);
    ASSERT_EQ(c.tracks.size(), 1);
    EXPECT_EQ(c.tracks[0].sections, expected);
    // A value that is not a list at all costs only the sections.
    QByteArray notAList = file({"\n            \"sections\": {\"a\": 1},"});
    for (auto reader : kReaders) {
        // For the Direct entry this passes Reader::Any, so the check covers Any and Document. Both
        // must report Read, keep the song and leave its sections empty.
        ASSERT_EQ(LibraryFile::parse(notAList, &c, reader == LibraryFile::Reader::Direct ? LibraryFile::Reader::Any : reader),
                  LibraryFile::ReadStatus::Read);
        ASSERT_EQ(c.tracks.size(), 1);
        EXPECT_TRUE(c.tracks[0].sections.isEmpty());
    }
}

TEST(LibrarySections, SectionsFollowASongThroughRenameAndRestart)
{
    qtt::coreApp();
    QTemporaryDir root;
    // The library file then resolves under the temporary data folder, built from these
    // organization and application names.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    QCoreApplication::setOrganizationName(AppIdentity::kOrganization);
    QCoreApplication::setApplicationName(AppIdentity::kApplication);
    const QString song = root.filePath("song.mp3");
    QFile(song).open(QIODevice::WriteOnly);
    // These are given out of start order; the reload must return them sorted.
    const QList<SongSection> sections{{QStringLiteral("副歌"), 3000, 9000}, {QStringLiteral("前奏"), 0, 3000}};
    {
        // The library lives only in this scope, so the reload below sees just what flush wrote to
        // disk.
        Library lib;
        ASSERT_EQ(lib.addTracks({song}), 1);
        EXPECT_TRUE(lib.setSections(song, sections));
        ASSERT_TRUE(lib.repath(song, root.filePath("renamed.mp3")));
        ASSERT_TRUE(lib.flush());
    }
    Library reloaded;
    ASSERT_TRUE(reloaded.load());
    const LibraryTrack* t = reloaded.trackByPath(root.filePath("renamed.mp3"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->sections, (QList<SongSection>{{QStringLiteral("前奏"), 0, 3000}, {QStringLiteral("副歌"), 3000, 9000}}));
}
