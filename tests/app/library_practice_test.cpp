// The trainer's settings and the practice log in library.json: optional
// fields that a file from before them neither gains nor loses, read the same
// by both readers, and values out of range pulled back rather than trusted.
#include "library/library_file.h"
#include "library/library_track.h"

#include <gtest/gtest.h>

namespace {

// A song as an older build wrote it: none of the new fields.
const QByteArray kOlderFile = R"({
    "tags": [
    ],
    "tracks": [
        {
            "arranger": "",
            "artist": "",
            "bookmarks": [
            ],
            "composer": "",
            "detectedKey": "D_major",
            "durationMs": 65000,
            "favorite": false,
            "id": "0f6c2d1e-0000-4000-8000-000000000001",
            "keyUncertain": false,
            "lyricist": "",
            "markAMs": 1000,
            "markBMs": 5000,
            "metaProbed": true,
            "path": "/music/etude.flac",
            "pitchSemiTones": 0,
            "played": true,
            "positionMs": 0,
            "tagIds": [
            ],
            "tempoPercent": 85,
            "userKey": ""
        }
    ],
    "version": 1
}
)";

} // namespace

TEST(LibraryPractice, AnOlderFileIsReadAndWrittenBackUnchanged)
{
    for (auto reader : {LibraryFile::Reader::Direct, LibraryFile::Reader::Document}) {
        LibraryFile::Content c;
        ASSERT_EQ(LibraryFile::parse(kOlderFile, &c, reader), LibraryFile::ReadStatus::Read);
        ASSERT_EQ(c.tracks.size(), 1);
        EXPECT_FALSE(c.tracks[0].trainer.has_value());
        EXPECT_EQ(c.tracks[0].practiceMs, 0);
        EXPECT_FALSE(c.tracks[0].practiceDay.isValid());
        EXPECT_EQ(LibraryFile::serialize(c.tags, c.tracks).toStdString(), kOlderFile.toStdString());
    }
}

TEST(LibraryPractice, TrainerAndPracticeFieldsRoundTripThroughBothReaders)
{
    LibraryFile::Content c;
    ASSERT_EQ(LibraryFile::parse(kOlderFile, &c), LibraryFile::ReadStatus::Read);
    LibraryTrack t = c.tracks[0];
    t.trainer = TrainerSettings{60, 10, 2, 90, 1500, 2500};
    t.practiceMs = 754321;
    t.practiceDay = QDate(2026, 12, 14);
    LibraryTrack untouched = t;
    untouched.path = QStringLiteral("/music/other.flac");
    untouched.trainer.reset();
    untouched.practiceMs = 0;
    untouched.practiceDay = QDate();
    const QByteArray bytes = LibraryFile::serialize({}, {t, untouched});
    // Only the song that used them carries the new fields.
    EXPECT_EQ(bytes.count("\"trainer\""), 1);
    EXPECT_EQ(bytes.count("\"practiceMs\""), 1);
    EXPECT_EQ(bytes.count("\"practiceDay\": \"2026-12-14\""), 1);
    for (auto reader : {LibraryFile::Reader::Direct, LibraryFile::Reader::Document}) {
        LibraryFile::Content back;
        ASSERT_EQ(LibraryFile::parse(bytes, &back, reader), LibraryFile::ReadStatus::Read);
        ASSERT_EQ(back.tracks.size(), 2);
        ASSERT_TRUE(back.tracks[0].trainer.has_value());
        EXPECT_EQ(*back.tracks[0].trainer, *t.trainer);
        EXPECT_EQ(back.tracks[0].practiceMs, 754321);
        EXPECT_EQ(back.tracks[0].practiceDay, QDate(2026, 12, 14));
        EXPECT_FALSE(back.tracks[1].trainer.has_value());
        EXPECT_EQ(LibraryFile::serialize(back.tags, back.tracks), bytes);
    }
}

TEST(LibraryPractice, ValuesOutOfRangeAreClampedNotTrusted)
{
    const struct {
        const char* trainer;
        TrainerSettings expected;
    } cases[] = {
        // Unknown keys skipped; missing ones take the defaults.
        {R"({"startTempo": 70, "future": [1, {"x": 2}]})", TrainerSettings{70, 10, 2, 100, 0, 0}},
        // Out of range: each value falls back to its default.
        {R"({"gapMs": 99999, "leadInMs": -5, "passesPerStep": 0, "startTempo": 900, "stepPercent": 0, "targetTempo": 10})",
         TrainerSettings{60, 10, 2, 100, 0, 0}},
        // A target below the start is raised to it.
        {R"({"startTempo": 120, "targetTempo": 80})", TrainerSettings{120, 10, 2, 120, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trainer);
        const QByteArray bytes = QByteArray(R"({"tags": [], "tracks": [{"path": "/music/a.wav", "practiceMs": -40, "practiceDay": "yesterday", "trainer": )") +
                                 c.trainer + "}]}";
        for (auto reader : {LibraryFile::Reader::Direct, LibraryFile::Reader::Document}) {
            LibraryFile::Content back;
            ASSERT_EQ(LibraryFile::parse(bytes, &back, reader), LibraryFile::ReadStatus::Read);
            ASSERT_EQ(back.tracks.size(), 1);
            ASSERT_TRUE(back.tracks[0].trainer.has_value());
            EXPECT_EQ(*back.tracks[0].trainer, c.expected);
            EXPECT_EQ(back.tracks[0].practiceMs, 0);
            EXPECT_FALSE(back.tracks[0].practiceDay.isValid());
        }
    }
}
