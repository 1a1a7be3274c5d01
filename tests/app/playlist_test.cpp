/*
 * Exercises the play queue through two helpers: queueOf builds a queue of fake song paths in a
 * given mode with an optional current song, and walk follows nextIndex from the current song until
 * it returns -1. The tests pin down what nextIndex(userSkip) and prevIndex give in each mode. They
 * check how a shuffle order is kept or redrawn, and how adding, removing, replacing and clearing
 * paths carry the current song along. The second argument of setCurrentIndex matters throughout:
 * true is a user's pick, which restarts a shuffle with that song first, and false is an automatic
 * move, which keeps the order.
 */
#include "player/playlist.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Paths differ only by their number, so songs(n)[i] equals songs(m)[i] for every n and m above i,
// which the duplicate and replacement tests rely on.
QStringList songs(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("/music/song%1.mp3").arg(i);
    return list;
}

// The mode is set after the paths are added, and the current song is set as a user pick, so in
// Shuffle the order starts with it; -1 leaves the queue with no current song.
Playlist queueOf(int n, PlayMode mode, int current)
{
    Playlist q;
    q.addPaths(songs(n));
    q.setMode(mode);
    if (current >= 0)
        q.setCurrentIndex(current, true);
    return q;
}

// Walks the automatic next from the current song until the queue stops.
std::vector<int> walk(Playlist& q, bool userSkip)
{
    std::vector<int> visited{q.currentIndex()};
    // In RepeatAll and RepeatOne nextIndex never returns -1, so the guard of three times the size
    // is what ends the walk there.
    for (int guard = 0; guard < 3 * q.size(); ++guard) {
        const int next = q.nextIndex(userSkip);
        if (next < 0)
            break;
        visited.push_back(next);
        // Passing false moves on without restarting the shuffle, so the walk follows one pass of
        // the existing order.
        EXPECT_TRUE(q.setCurrentIndex(next, false));
    }
    return visited;
}

TEST(Playlist, NewQueueHasNothingToPlay)
{
    Playlist q;
    EXPECT_EQ(q.nextIndex(false), -1);
    EXPECT_EQ(q.nextIndex(true), -1);
    EXPECT_EQ(q.prevIndex(), -1);
    EXPECT_EQ(q.currentIndex(), -1);
    EXPECT_EQ(q.currentPath(), QString());
    EXPECT_EQ(q.mode(), PlayMode::RepeatAll);

    q.addPaths(songs(3));
    // addPaths does not pick a current song, and with none even a user skip has nowhere to go.
    EXPECT_EQ(q.nextIndex(true), -1) << "no current song";
    EXPECT_EQ(q.prevIndex(), -1);
    // Index 3 equals the size and is out of range, as is -1; both are refused and the current
    // index stays -1.
    EXPECT_FALSE(q.setCurrentIndex(3, true));
    EXPECT_FALSE(q.setCurrentIndex(-1, true));
    EXPECT_EQ(q.currentIndex(), -1);
}

TEST(Playlist, NextAndPreviousInOrderedModes)
{
    // autoNext is where playback goes when a song ends and userNext is a skip. RepeatOne repeats
    // on its own but moves on for a skip, StopAfterOne stops on its own, and only RepeatAll wraps:
    // from song 2 it goes to 0, and from song 0 prev goes to 2.
    struct Case { PlayMode mode; int current; int autoNext; int userNext; int prev; };
    const Case cases[] = {
        {PlayMode::Sequential, 0, 1, 1, 0},    {PlayMode::Sequential, 1, 2, 2, 0},
        {PlayMode::Sequential, 2, -1, -1, 1},
        {PlayMode::RepeatAll, 0, 1, 1, 2},     {PlayMode::RepeatAll, 1, 2, 2, 0},
        {PlayMode::RepeatAll, 2, 0, 0, 1},
        {PlayMode::RepeatOne, 0, 0, 1, 0},     {PlayMode::RepeatOne, 1, 1, 2, 0},
        {PlayMode::RepeatOne, 2, 2, -1, 1},
        {PlayMode::StopAfterOne, 0, -1, 1, 0}, {PlayMode::StopAfterOne, 1, -1, 2, 0},
        {PlayMode::StopAfterOne, 2, -1, -1, 1},
    };
    for (const Case& c : cases) {
        const Playlist q = queueOf(3, c.mode, c.current);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " current " << c.current);
        EXPECT_EQ(q.nextIndex(false), c.autoNext);
        EXPECT_EQ(q.nextIndex(true), c.userNext);
        EXPECT_EQ(q.prevIndex(), c.prev);
    }
}

TEST(Playlist, ShuffleFollowsItsOrderAtHeadMiddleAndTail)
{
    Playlist q = queueOf(3, PlayMode::Shuffle, 1);
    const QList<int> order = q.shuffleOrder();
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0], 1);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1, 2}));

    struct Case { int position; int next; int prev; };
    // The current song 1 heads the order, so at the head prev returns that same song. At the tail
    // the pass ends with -1 instead of wrapping, and an automatic next and a skip agree at every
    // position.
    const Case cases[] = {{0, order[1], 1}, {1, order[2], order[0]}, {2, -1, order[1]}};
    for (const Case& c : cases) {
        ASSERT_TRUE(q.setCurrentIndex(order[c.position], false));
        ASSERT_EQ(q.shuffleOrder(), order) << "a pick without restart keeps the order";
        EXPECT_EQ(q.nextIndex(false), c.next) << c.position;
        EXPECT_EQ(q.nextIndex(true), c.next) << c.position;
        EXPECT_EQ(q.prevIndex(), c.prev) << c.position;
    }
}

TEST(Playlist, ShufflePassVisitsEverySongOnceCurrentFirst)
{
    for (bool userSkip : {false, true}) {
        // The queue is switched into Shuffle after song 7 is current. A walk that stops after
        // exactly 12 distinct songs can only have begun at the head of the order, so the new order
        // must start with 7.
        Playlist q = queueOf(12, PlayMode::Sequential, 7);
        q.setMode(PlayMode::Shuffle);
        const std::vector<int> visited = walk(q, userSkip);
        ASSERT_EQ(visited.size(), 12u) << userSkip;
        EXPECT_EQ(visited.front(), 7);
        EXPECT_EQ(std::set<int>(visited.begin(), visited.end()).size(), 12u);
    }

    Playlist none = queueOf(4, PlayMode::Shuffle, -1);
    EXPECT_EQ(none.shuffleOrder().size(), 4) << "without a current song every index is still ordered";
}

TEST(Playlist, UserPickRestartsTheShuffle)
{
    Playlist q = queueOf(8, PlayMode::Shuffle, 0);
    // Walking with false keeps the order, so the pass runs out and nextIndex gives -1.
    walk(q, false);
    ASSERT_EQ(q.nextIndex(false), -1) << "pass finished";

    ASSERT_TRUE(q.setCurrentIndex(5, true));
    EXPECT_EQ(q.shuffleOrder().front(), 5);
    const std::vector<int> visited = walk(q, false);
    EXPECT_EQ(visited.size(), 8u);
    EXPECT_EQ(std::set<int>(visited.begin(), visited.end()).size(), 8u);

    // Each restart draws a fresh order; twenty identical permutations of eight
    // would mean a fixed seed.
    std::set<QList<int>> orders;
    for (int i = 0; i < 20; ++i) {
        // Each call is a user pick, so it redraws with song 5 first; the other seven can fall in
        // 5040 orders, and twenty equal draws by chance are very unlikely.
        q.setCurrentIndex(5, true);
        orders.insert(q.shuffleOrder());
    }
    EXPECT_GT(orders.size(), 1u);
}

TEST(Playlist, RemovalKeepsTheCurrentSong)
{
    struct Case { int removed; int current; int size; };
    // Removing 0 shifts current 2 down to 1; removing 2 removes the current song and leaves none;
    // removing 4 leaves 2 alone; 5 and -1 are out of range and remove nothing, so the size stays
    // 5.
    const Case cases[] = {{0, 1, 4}, {2, -1, 4}, {4, 2, 4}, {5, 2, 5}, {-1, 2, 5}};
    for (PlayMode mode : {PlayMode::RepeatAll, PlayMode::Shuffle}) {
        for (const Case& c : cases) {
            Playlist q = queueOf(5, mode, 2);
            const QString path = q.currentPath();
            q.removeAt(c.removed);
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " removed " << c.removed);
            EXPECT_EQ(q.size(), c.size);
            EXPECT_EQ(q.currentIndex(), c.current);
            if (c.current >= 0) {
                EXPECT_EQ(q.currentPath(), path);
            }
            // The shuffle order is renumbered to the new indices, and the current song stays at
            // its front.
            if (mode == PlayMode::Shuffle) {
                const QList<int> order = q.shuffleOrder();
                EXPECT_EQ(order.size(), c.size);
                std::set<int> expected;
                for (int i = 0; i < c.size; ++i)
                    expected.insert(i);
                EXPECT_EQ(std::set<int>(order.begin(), order.end()), expected);
                if (c.current >= 0) {
                    EXPECT_EQ(order.front(), c.current);
                }
            }
        }
    }
}

TEST(Playlist, AddPathsSkipsEmptyAndDuplicates)
{
    Playlist q = queueOf(2, PlayMode::Shuffle, 1);
    const QString fresh = QStringLiteral("/music/new.flac");
    // One of four is added: the empty path is skipped, songs(2)[0] is already queued, and the
    // second copy of fresh duplicates the first.
    EXPECT_EQ(q.addPaths({QString(), songs(2)[0], fresh, fresh}), 1);
    EXPECT_EQ(q.paths(), songs(2) << fresh);
    EXPECT_EQ(q.currentIndex(), 1);
    // The new song joins the shuffle order behind the current song, which keeps the front.
    EXPECT_EQ(q.shuffleOrder().size(), 3) << "the new song joins the shuffle";
    EXPECT_EQ(q.shuffleOrder().front(), 1);
    EXPECT_EQ(q.addPaths({songs(2)[1]}), 0);
    // Comparison is exact: another letter case is another song.
    EXPECT_EQ(q.addPaths({QStringLiteral("/MUSIC/new.flac")}), 1);
    EXPECT_EQ(q.indexOfPath(fresh), 2);
    EXPECT_EQ(q.indexOfPath(QStringLiteral("/MUSIC/new.flac")), 3);
    EXPECT_EQ(q.indexOfPath(QStringLiteral("/music/NEW.flac")), -1);
}

TEST(Playlist, ReplacePathsFollowsTheCurrentPath)
{
    const QStringList base = songs(4);
    struct Case { int current; QStringList replacement; int expected; };
    // The current path is looked up in the new list: base[1] moves to index 2, is missing (-1), or
    // appears twice and the first copy (0) wins. With no current song before, or an empty list,
    // the result is -1.
    const Case cases[] = {
        {1, {base[3], QStringLiteral("/x.wav"), base[1]}, 2},
        {1, {base[0], base[2]}, -1},
        {-1, base, -1},
        {1, {base[1], base[1]}, 0},
        {1, {}, -1},
    };
    for (const Case& c : cases) {
        for (PlayMode mode : {PlayMode::Sequential, PlayMode::Shuffle}) {
            Playlist q = queueOf(4, mode, c.current);
            q.replacePaths(c.replacement);
            EXPECT_EQ(q.paths(), c.replacement) << "taken unfiltered";
            EXPECT_EQ(q.currentIndex(), c.expected);
            if (mode == PlayMode::Shuffle) {
                EXPECT_EQ(q.shuffleOrder().size(), c.replacement.size());
                if (c.expected >= 0) {
                    EXPECT_EQ(q.shuffleOrder().front(), c.expected);
                }
            }
        }
    }
}

TEST(Playlist, ClearKeepsTheMode)
{
    // clear empties the paths, the current index and the shuffle order, but the mode stays.
    Playlist q = queueOf(3, PlayMode::Shuffle, 2);
    q.clear();
    EXPECT_TRUE(q.isEmpty());
    EXPECT_EQ(q.currentIndex(), -1);
    EXPECT_TRUE(q.shuffleOrder().isEmpty());
    EXPECT_EQ(q.mode(), PlayMode::Shuffle);
    EXPECT_EQ(q.nextIndex(true), -1);
}

TEST(PlayMode, StoredValuesOutsideTheRangeReadAsRepeatAll)
{
    // Stored values 0 through 4 map to modes, and 5 or -1 fall back to RepeatAll, the same mode a
    // new Playlist starts in.
    EXPECT_EQ(playModeFromInt(0), PlayMode::Sequential);
    EXPECT_EQ(playModeFromInt(4), PlayMode::StopAfterOne);
    EXPECT_EQ(playModeFromInt(5), PlayMode::RepeatAll);
    EXPECT_EQ(playModeFromInt(-1), PlayMode::RepeatAll);
    EXPECT_EQ(playModeLabel(PlayMode::RepeatAll), QStringLiteral("列表循环"));
}

} // namespace
