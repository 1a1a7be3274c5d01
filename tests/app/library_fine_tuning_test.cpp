// A song's own fine tuning in library.json: written only when set, read the
// same by both readers, and files without it (or with nonsense) load as before.
#include "library/library_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Uses the path as both id and path, so the records differ only in path and pitchCents. Every
// other field keeps its LibraryTrack default.
LibraryTrack track(const QString& path, std::optional<int> cents)
{
    LibraryTrack t;
    t.id = path;
    t.path = path;
    t.pitchCents = cents;
    return t;
}

TEST(LibraryFineTuning, WrittenOnlyWhenSetAndReadAlikeByBothReaders)
{
    // Negative, unset, zero and the upper end: 0 is set rather than absent, so it must still be
    // written.
    const QList<LibraryTrack> tracks = {track("/a.mp3", -23), track("/b.mp3", std::nullopt), track("/c.mp3", 0),
                                        track("/d.mp3", 50)};
    const QByteArray written = LibraryFile::serialize({}, tracks);
    const QJsonArray records = QJsonDocument::fromJson(written).object().value("tracks").toArray();
    ASSERT_EQ(records.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = records[i].toObject();
        EXPECT_EQ(o.contains("pitchCents"), tracks[i].pitchCents.has_value()) << i;
        if (tracks[i].pitchCents) {
            // The 999 fallback makes a missing or non-integer value fail to match.
            EXPECT_EQ(o.value("pitchCents").toInt(999), *tracks[i].pitchCents) << i;
        }
    }
    // Keys stay in ASCII order, as the rest of the record.
    EXPECT_LT(written.indexOf("\"path\""), written.indexOf("\"pitchCents\""));
    // "path" < "pitchCents" < "pitchSemiTones" in byte order, so the new key sits between the two.
    EXPECT_LT(written.indexOf("\"pitchCents\""), written.indexOf("\"pitchSemiTones\""));

    // Both readers parse the same bytes and must give the same values.
    for (const auto reader : {LibraryFile::Reader::Direct, LibraryFile::Reader::Document}) {
        LibraryFile::Content read;
        ASSERT_EQ(LibraryFile::parse(written, &read, reader), LibraryFile::ReadStatus::Read);
        ASSERT_EQ(read.tracks.size(), 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read.tracks[i].pitchCents, tracks[i].pitchCents) << i;
    }
}

TEST(LibraryFineTuning, OlderFilesAndValuesOutOfRangeLoadUnset)
{
    // -51 lies just outside what is read, while -50 is kept. A fraction and a string are rejected
    // even though they look numeric.
    const struct {
        const char* json;
        std::optional<int> expected;
    } cases[] = {
        {R"({"tracks": [{"path": "/a.mp3", "tempoPercent": 80}]})", std::nullopt},
        {R"({"tracks": [{"path": "/a.mp3", "pitchCents": -51}]})", std::nullopt},
        {R"({"tracks": [{"path": "/a.mp3", "pitchCents": 12.5}]})", std::nullopt},
        {R"({"tracks": [{"path": "/a.mp3", "pitchCents": "7"}]})", std::nullopt},
        {R"({"tracks": [{"path": "/a.mp3", "pitchCents": -50}]})", -50},
    };
    for (const auto& c : cases) {
        LibraryFile::Content read;
        ASSERT_EQ(LibraryFile::parse(c.json, &read), LibraryFile::ReadStatus::Read) << c.json;
        ASSERT_EQ(read.tracks.size(), 1) << c.json;
        EXPECT_EQ(read.tracks[0].pitchCents, c.expected) << c.json;
        // Only the first case has "80" in its JSON. The others must keep the default of 100, which
        // shows a rejected pitchCents leaves the rest of the record as it was.
        EXPECT_EQ(read.tracks[0].tempoPercent, QByteArray(c.json).contains("80") ? 80 : 100) << c.json;
    }
}

} // namespace
