// Editing a song's sections: every edit leaves them sorted, apart, long
// enough and inside the song, and the look-ups a key press needs agree.
#include "library/song_sections.h"

#include <gtest/gtest.h>

#include <ostream>

// Gives gtest a printer for SongSection, so a failing list comparison shows each section as {name
// start..end}.
inline void PrintTo(const SongSection& s, std::ostream* os)
{
    *os << '{' << s.name.toStdString() << ' ' << s.startMs << ".." << s.endMs << '}';
}

namespace {

using List = QList<SongSection>;
// Song length in milliseconds (60 s); edits clamp to it.
constexpr qint64 kSong = 60000;

// Fields in aggregate order: name, start, end; the name defaults to empty.
SongSection sec(qint64 a, qint64 b, const char* name = "") { return {QString::fromUtf8(name), a, b}; }

} // namespace

TEST(SongSections, InsertGivesWayWhereTheNewSectionLies)
{
    const List verses{sec(0, 10000, "主歌"), sec(10000, 20000, "副歌"), sec(30000, 40000, "独奏")};
    const struct {
        const char* what;
        SongSection add;
        int index;
        List expected;
    } cases[] = {
        {"in a gap", sec(22000, 28000, "间奏"), 2,
         {sec(0, 10000, "主歌"), sec(10000, 20000, "副歌"), sec(22000, 28000, "间奏"), sec(30000, 40000, "独奏")}},
        {"over an edge: both neighbours trimmed", sec(8000, 12000, "桥段"), 1,
         {sec(0, 8000, "主歌"), sec(8000, 12000, "桥段"), sec(12000, 20000, "副歌"), sec(30000, 40000, "独奏")}},
        {"inside one: it keeps both ends", sec(32000, 35000, "x"), 3,
         {sec(0, 10000, "主歌"), sec(10000, 20000, "副歌"), sec(30000, 32000, "独奏"), sec(32000, 35000, "x"),
          sec(35000, 40000, "独奏")}},
        {"covering two: they go", sec(0, 25000, "前奏"), 0, {sec(0, 25000, "前奏"), sec(30000, 40000, "独奏")}},
        {"past the end: cut at the song's end", sec(55000, 90000, " 尾奏 "), 3,
         {sec(0, 10000, "主歌"), sec(10000, 20000, "副歌"), sec(30000, 40000, "独奏"), sec(55000, 60000, "尾奏")}},
    };
    // insert returns the index of the new section. Neighbours it overlaps are trimmed and sections
    // it covers are removed. A section that contains it is split into two pieces that keep its
    // name. The name is trimmed, so " 尾奏 " is stored without spaces.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List s = verses;
        EXPECT_EQ(SongSections::insert(s, c.add, kSong), c.index);
        EXPECT_EQ(s, c.expected);
    }
    // Refused, with the list unchanged: empty, backwards, negative start, start past the song's
    // end, and a 20 ms section that is too short.
    for (const SongSection& bad : {sec(5000, 5000), sec(5000, 4000), sec(-10, 3000), sec(61000, 62000), sec(100, 120)}) {
        List s = verses;
        EXPECT_EQ(SongSections::insert(s, bad, kSong), -1) << bad.startMs << ".." << bad.endMs;
        EXPECT_EQ(s, verses);
    }
}

TEST(SongSections, MarksSplitTheSongIntoContiguousSections)
{
    List s;
    // On an empty list one mark makes two sections that cover the whole song.
    EXPECT_TRUE(SongSections::splitAt(s, 20000, kSong));
    EXPECT_EQ(s, (List{sec(0, 20000), sec(20000, kSong)}));
    EXPECT_TRUE(SongSections::splitAt(s, 45000, kSong));
    s[0].name = QStringLiteral("前奏");
    // The split section keeps its name on the left piece, and the right piece is unnamed.
    EXPECT_TRUE(SongSections::splitAt(s, 5000, kSong));
    EXPECT_EQ(s, (List{sec(0, 5000, "前奏"), sec(5000, 20000), sec(20000, 45000), sec(45000, kSong)}));
    EXPECT_EQ(SongSections::displayName(s, 0), QStringLiteral("前奏"));
    // An unnamed section shows a default label numbered index + 1, so index 2 shows 3.
    EXPECT_EQ(SongSections::displayName(s, 2), QStringLiteral("段落 3"));
    const List before = s;
    // Refused: an existing boundary (5000), 5020 because it would leave a 20 ms piece, the song's
    // two ends, and times outside the song.
    for (qint64 refused : {qint64(5000), qint64(5020), qint64(0), qint64(kSong), qint64(-1), qint64(kSong + 5)})
        EXPECT_FALSE(SongSections::splitAt(s, refused, kSong)) << refused;
    EXPECT_EQ(s, before);

    // A mark in a gap fills the gap only.
    List gap{sec(10000, 20000, "a"), sec(40000, 50000, "b")};
    // A mark at 30000 in the gap between 20000 and 40000 adds two unnamed sections that meet at
    // the mark, and the named ones stay untouched.
    EXPECT_TRUE(SongSections::splitAt(gap, 30000, kSong));
    EXPECT_EQ(gap, (List{sec(10000, 20000, "a"), sec(20000, 30000), sec(30000, 40000), sec(40000, 50000, "b")}));
    List unknownLength;
    // A song length of 0 is refused.
    EXPECT_FALSE(SongSections::splitAt(unknownLength, 3000, 0));
}

TEST(SongSections, AnEdgeMovesWithinItsNeighbours)
{
    const List base{sec(0, 10000, "a"), sec(10000, 20000, "b"), sec(30000, 40000, "c")};
    const struct {
        const char* what;
        int index;
        bool endEdge;
        qint64 to;
        List expected;
    } cases[] = {
        {"a shared edge moves both", 0, true, 12000, {sec(0, 12000, "a"), sec(12000, 20000, "b"), sec(30000, 40000, "c")}},
        {"not past the neighbour's own length", 0, true, 25000,
         {sec(0, 19950, "a"), sec(19950, 20000, "b"), sec(30000, 40000, "c")}},
        {"a free edge stops at the next section", 1, true, 35000,
         {sec(0, 10000, "a"), sec(10000, 30000, "b"), sec(30000, 40000, "c")}},
        {"a start stops at the previous end", 2, false, 15000,
         {sec(0, 10000, "a"), sec(10000, 20000, "b"), sec(20000, 40000, "c")}},
        {"not past its own end", 2, false, 45000, {sec(0, 10000, "a"), sec(10000, 20000, "b"), sec(39950, 40000, "c")}},
        {"not before the song", 0, false, -500, base},
        {"not after the song", 2, true, 99000, {sec(0, 10000, "a"), sec(10000, 20000, "b"), sec(30000, 60000, "c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        List s = base;
        // moveEdge reports true exactly when the list changed. For example, moving a's end to
        // 25000 drags b's start with it but stops at 19950, which leaves b 50 ms; a start moved to
        // -500 changes nothing and gives false.
        EXPECT_EQ(SongSections::moveEdge(s, c.index, c.endEdge, c.to, kSong), c.expected != base);
        EXPECT_EQ(s, c.expected);
    }
    List s = base;
    // Index 3 is past the last section and is refused.
    EXPECT_FALSE(SongSections::moveEdge(s, 3, true, 1000, kSong));
}

TEST(SongSections, LookUpsByTime)
{
    const List s{sec(0, 10000), sec(10000, 20000), sec(30000, 40000)};
    const struct {
        qint64 ms;
        int at, previous, next;
    } cases[] = {
        {0, 0, 0, 1},        {500, 0, 0, 1},      {10000, 1, 0, 2},   {10900, 1, 0, 2},
        {11000, 1, 1, 2},    {25000, -1, 1, 2},   {30500, 2, 1, -1},  {45000, -1, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(SongSections::indexAt(s, c.ms), c.at);
        EXPECT_EQ(SongSections::previousIndex(s, c.ms), c.previous);
        EXPECT_EQ(SongSections::nextIndex(s, c.ms), c.next);
    }
    const List later{sec(5000, 8000)};
    // Before the first section there is no previous one.
    EXPECT_EQ(SongSections::previousIndex(later, 1000), -1);
    EXPECT_EQ(SongSections::nextIndex(List{}, 0), -1);
}

TEST(SongSections, SanitizedKeepsWhatCanBeUsed)
{
    const List in{sec(30000, 20000, "backwards"), sec(15000, 25000, " b "), sec(-5, 100, "negative"),
                  sec(0, 10000, "a"), sec(20000, 22000, "inside b"), sec(50000, 70000, "long")};
    // Backwards, negative and contained entries are dropped. The kept ones are sorted, their names
    // are trimmed, and an end past the song is cut to 60000. Of b and "inside b", only b survives.
    EXPECT_EQ(SongSections::sanitized(in, kSong),
              (List{sec(0, 10000, "a"), sec(15000, 25000, "b"), sec(50000, 60000, "long")}));
    List renamed{sec(0, 1000, "a")};
    // rename trims the name and returns true only when the name changes; the same name or a
    // missing index gives false.
    EXPECT_TRUE(SongSections::rename(renamed, 0, QStringLiteral(" 副歌 ")));
    EXPECT_EQ(renamed[0].name, QStringLiteral("副歌"));
    EXPECT_FALSE(SongSections::rename(renamed, 0, QStringLiteral("副歌")));
    EXPECT_FALSE(SongSections::rename(renamed, 1, QStringLiteral("x")));
}
