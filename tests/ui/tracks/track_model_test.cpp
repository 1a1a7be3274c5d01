/*
 * Checks how track paths are sorted and inserted by column, how list rows and tiles are built from
 * the library, and how durations and names become text. The fixture gathers all six paths under
 * the two groups. The names helper turns a sorted path list into display names, so orders can be
 * compared as readable lists. Sort cases run three ways, from the fixture order, from its reverse,
 * and by inserting one path at a time, and must agree every time.
 */
#include "ui/tracks/track_items.h"
#include "ui/tracks/track_roles.h"
#include "ui/tracks/track_sorter.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

#include <QListWidgetItem>
#include <QTreeWidgetItem>

#include <memory>

namespace {

class TrackModelTest : public LibraryTreeFixture {
protected:
    void SetUp() override
    {
        LibraryTreeFixture::SetUp();
        all_ = library_.pathsUnderDir(groupA_) + library_.pathsUnderDir(groupB_);
        // The two groups hold six songs between them. Each sort case relies on this count.
        ASSERT_EQ(all_.size(), 6);
    }

    // Maps each path to its display name, keeping the order.
    QStringList names(const QStringList& paths) const
    {
        QStringList out;
        for (const QString& p : paths)
            out << trackDisplayName(p);
        return out;
    }

    QStringList all_;
};

TEST_F(TrackModelTest, SortsByEachColumnWithThePathBreakingTies)
{
    // Durations that only sort right as numbers: 9 s before 10 min, unknown first.
    library_.setDurationMs(path("乐库A/春天.mp3"), 600000);
    // 600000 ms is 10 minutes and 9000 ms is 9 s. Compared as text, "10:00" would sort before
    // "00:09", which is what the numeric sort must avoid.
    library_.setDurationMs(path("乐库A/Bravo.flac"), 9000);
    // A zero duration counts as unknown, which is why echo comes first in the ascending duration
    // case.
    library_.setDurationMs(path("GroupB/echo.wav"), 0);
    library_.setUserKey(path("乐库A/练习/alpha.wav"), QStringLiteral("D_major"));
    // Only detected: sorts by its key among the chosen ones, not by its "≈",
    // nor by the "?" of an unsure estimate: foxtrot ("≈D?") ties with alpha
    // ("D"), and the path puts foxtrot first.
    library_.setDetectedKey(path("乐库A/练习/深处/delta.ogg"), QStringLiteral("Eb_major"), false);
    library_.setDetectedKey(path("GroupB/sub/foxtrot.wav"), QStringLiteral("D_major"), true);
    // alpha gets one hour and delta 90 s, so ascending practice ends with delta, then alpha; songs
    // with no practice come before both.
    library_.addPracticeTime(path("乐库A/练习/alpha.wav"), 3600000, QDate(2026, 12, 1));
    library_.addPracticeTime(path("乐库A/练习/深处/delta.ogg"), 90000, QDate(2026, 12, 2));

    struct Case {
        const char* name;
        int column;
        int order;
        QStringList first; // the head of the order
        QStringList last;  // and its tail
    };
    // An empty first or last list skips that end's check, because mid with a length of zero yields
    // an empty list.
    const Case cases[] = {
        {"name ascending, case ignored", kColumnName, 0, {"alpha", "Bravo", "delta", "echo", "foxtrot", "春天"}, {}},
        {"name descending", kColumnName, 1, {"春天", "foxtrot", "echo", "delta", "Bravo", "alpha"}, {}},
        {"duration: unknown first, seconds before minutes", kColumnDuration, 0, {"echo"}, {"Bravo", "春天"}},
        {"duration descending", kColumnDuration, 1, {"春天"}, {"echo"}},
        {"key: the unknown mark before labels, estimates among them", kColumnKey, 0, {}, {"foxtrot", "alpha", "delta"}},
        {"credits: songs without credits first, by path", kColumnCredits, 0, {"echo", "foxtrot", "alpha", "delta"}, {}},
        {"practice: never practised first, then by time heard", kColumnPractice, 0, {}, {"delta", "alpha"}},
        {"practice descending", kColumnPractice, 1, {"alpha", "delta"}, {}},
        {"a column out of range sorts by name", 9, 0, {"alpha", "Bravo"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList sorted = sortTrackPaths(all_, library_, c.column, c.order);
        ASSERT_EQ(sorted.size(), all_.size());
        EXPECT_EQ(names(sorted).mid(0, c.first.size()), c.first);
        // mid(sorted.size() − n) takes the last n names, to compare with the expected tail.
        EXPECT_EQ(names(sorted).mid(sorted.size() - c.last.size()), c.last);
        // The input order never shows through: ties are broken by the path.
        QStringList reversed(all_.rbegin(), all_.rend());
        // The same paths in reverse must sort identically. This holds only if every tie is broken
        // by path.
        EXPECT_EQ(sortTrackPaths(reversed, library_, c.column, c.order), sorted);
        // Songs found later are put where the sort would have put them.
        QStringList grown;
        // Each path is inserted alone into a growing list, starting from the reversed order, and
        // the final list must equal the full sort.
        for (const QString& p : reversed)
            insertSortedTrackPaths(grown, {p}, library_, c.column, c.order);
        EXPECT_EQ(names(grown), names(sorted));
    }

    // Equal keys ("?") keep the same relative order in both directions.
    auto unknownKeyOrder = [&](int order) {
        // Keeps only the paths whose key label is "?". These are Bravo, echo and 春天, the three
        // songs given neither a user key nor a detected one.
        QStringList out;
        for (const QString& p : sortTrackPaths(all_, library_, kColumnKey, order))
            if (trackKeyLabel(library_.trackByPath(p)) == "?")
                out << p;
        return out;
    };
    const QStringList up = unknownKeyOrder(0);
    EXPECT_EQ(up.size(), 3);
    EXPECT_EQ(up, unknownKeyOrder(1));
    // Sorted by QString's operator<, that is, by path, in both directions: the key order does not
    // reverse among equal keys.
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
}

TEST_F(TrackModelTest, ItemsCarryPathRolesAndTextsAndMarkMissingSongs)
{
    const QString spring = path("乐库A/春天.mp3");
    const QString gone = path("GroupB/echo.wav");
    library_.setPlayed(spring, true);
    library_.setFavorite(spring, true);
    library_.setUserKey(spring, QStringLiteral("G_major"));
    ASSERT_TRUE(QFile::remove(gone));

    // Solid blue and red icons let the row's icon be checked by its centre pixel. A favourite song
    // takes the red one.
    QPixmap songPix(8, 8), favPix(8, 8);
    songPix.fill(Qt::blue);
    favPix.fill(Qt::red);
    const TrackItems items(library_, QIcon(songPix), QIcon(favPix));

    QTreeWidgetItem* row = nullptr;
    QListWidgetItem* tile = nullptr;
    items.build(spring, &row, &tile);
    // build hands both new items to the caller; the unique_ptrs delete them at the end of the
    // test.
    std::unique_ptr<QTreeWidgetItem> rowOwner(row);
    std::unique_ptr<QListWidgetItem> tileOwner(tile);
    // 256 is Qt::UserRole. The row keeps the path there in the name column, and the tile keeps it
    // in its own data.
    EXPECT_EQ(row->data(kColumnName, 256).toString(), spring);
    EXPECT_EQ(tile->data(256).toString(), spring);
    EXPECT_EQ(row->text(kColumnName), "春天");
    EXPECT_EQ(row->text(kColumnKey), "G");
    EXPECT_EQ(row->text(kColumnDuration), "00:02");
    EXPECT_TRUE(row->text(kColumnCredits).contains("王菲")) << row->text(kColumnCredits).toStdString();
    EXPECT_TRUE(row->text(kColumnCredits).contains("陈小霞"));
    EXPECT_EQ(row->icon(kColumnName).pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
    // Practice time in the list: none yet, then minutes, then hours and minutes, with the day in the tooltip.
    EXPECT_EQ(row->text(kColumnPractice), "—");
    // 25 min 59 s shows as "25 分": seconds are dropped, not rounded. The row's text follows the
    // library after build.
    library_.addPracticeTime(spring, 25 * 60000 + 59000, QDate(2026, 12, 14));
    EXPECT_EQ(row->text(kColumnPractice), "25 分");
    EXPECT_EQ(row->toolTip(kColumnPractice), "上次练习 2026-12-14");
    library_.addPracticeTime(spring, 60 * 60000, QDate(2026, 12, 14));
    // After another 60 min the total is 85 min 59 s, shown as 1 hour and 25 minutes.
    EXPECT_EQ(row->text(kColumnPractice), "1 时 25 分");
    // The tile's roles are read by number here, from Qt::UserRole + 1 to Qt::UserRole + 6: key,
    // duration, favourite, missing, name and played.
    EXPECT_EQ(tile->data(257).toString(), "G");
    EXPECT_EQ(tile->data(258).toString(), "00:02");
    EXPECT_TRUE(tile->data(259).toBool());
    EXPECT_FALSE(tile->data(260).toBool());
    EXPECT_EQ(tile->data(261).toString(), "春天");
    EXPECT_TRUE(tile->data(262).toBool());
    EXPECT_EQ(tile->toolTip(), "已播放，点击底部色条或右键可清除\n" + spring);
    EXPECT_EQ(tile->sizeHint(), QSize(176, 90));

    // Clearing the played mark also drops the played line from the tooltip, leaving just the path.
    items.setTilePlayed(tile, false);
    EXPECT_FALSE(tile->data(262).toBool());
    EXPECT_EQ(tile->toolTip(), spring);

    QTreeWidgetItem* goneRow = nullptr;
    QListWidgetItem* goneTile = nullptr;
    items.build(gone, &goneRow, &goneTile);
    std::unique_ptr<QTreeWidgetItem> goneRowOwner(goneRow);
    std::unique_ptr<QListWidgetItem> goneTileOwner(goneTile);
    // Every column, up to and including practice, is greyed for a missing file.
    for (int c = 0; c <= kColumnPractice; ++c)
        EXPECT_EQ(goneRow->foreground(c).color(), QColor(140, 140, 140)) << c;
    EXPECT_EQ(goneRow->toolTip(kColumnName), "文件不存在\n" + gone);
    EXPECT_EQ(goneRow->text(kColumnCredits), "—");
    // With the file gone, credits read "—" and the key reads "?", even though the library entry
    // remains.
    EXPECT_EQ(goneRow->text(kColumnKey), "?");
    EXPECT_TRUE(goneTile->data(260).toBool());
    EXPECT_EQ(goneTile->toolTip(), "文件不存在\n" + gone);
}

TEST(TrackTexts, DurationAndNames)
{
    // Zero and negative durations both show as unknown. 59999 ms truncates to 00:59, and from one
    // hour on the text switches to h:mm:ss.
    const std::pair<qint64, const char*> times[] = {
        {0, "--:--"}, {-5, "--:--"}, {59999, "00:59"}, {3600000, "1:00:00"}, {36000000, "10:00:00"}, {187000, "03:07"}};
    for (const auto& [ms, text] : times)
        EXPECT_EQ(trackDurationText(ms), QString::fromUtf8(text)) << ms;
    EXPECT_EQ(trackDisplayName("/m/a.b.mp3"), "a.b");
    // A name made only of a dot and an extension keeps the whole file name.
    EXPECT_EQ(trackDisplayName("/m/.mp3"), ".mp3");
}

} // namespace
