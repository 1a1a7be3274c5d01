/*
 * Each case sends its text through match() on an index rebuilt from the fixture's library and its
 * two group folders, then compares the sorted display names of the returned paths, so the order
 * match() returns them in never matters. The second test shows that roots are compared as exact
 * strings apart from a trailing slash, and that a removal from the library reaches the index once
 * rebuild reads the library again.
 */
#include "ui/browser/search_index.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

namespace {

class SearchIndexTest : public LibraryTreeFixture {
protected:
    // Results are turned into display names and sorted, so expected lists name songs rather than
    // paths and need no particular order.
    QStringList found(const QString& text) const
    {
        QStringList out;
        for (const QString& p : index_.match(text))
            out << trackDisplayName(p);
        out.sort();
        return out;
    }
    SearchIndex index_;
};

TEST_F(SearchIndexTest, MatchesNamePathKeyAndCreditsInAnyCaseButNeverAcrossParts)
{
    library_.setUserKey(path("GroupB/sub/foxtrot.wav"), QStringLiteral("F#_major"));
    // Only detected, not chosen: found by its key all the same.
    library_.setDetectedKey(path("GroupB/echo.wav"), QStringLiteral("Bb_major"), false);
    // The keys are set before the rebuild, so the index holds them; a rebuild leaves the index not
    // dirty.
    index_.rebuild(library_, {groupA_, groupB_});
    ASSERT_FALSE(index_.isDirty());
    // The label is read back from the library rather than written out, so the case holds whatever
    // form trackKeyLabel gives a chosen F#_major.
    const QString keyLabel = trackKeyLabel(library_.trackByPath(path("GroupB/sub/foxtrot.wav")));

    struct Case {
        const char* why;
        QString text;
        QStringList names;
    };
    // The cases that expect nothing check that fields are matched one by one: a text running from
    // the end of one field into the start of the next finds no song.
    const Case cases[] = {
        {"name, other case", "BRAVO", {"Bravo"}},
        {"blanks around are trimmed", "  bravo \t", {"Bravo"}},
        {"a folder in the path", "练习", {"alpha", "delta"}},
        {"a sub-folder in native form", "groupb/sub/", {"foxtrot"}},
        {"artist in Chinese", "王菲", {"春天"}},
        {"lyricist", "林夕", {"Bravo"}},
        {"artist, other case", "choir", {"Bravo"}},
        {"key label", keyLabel.toLower(), {"foxtrot"}},
        {"an estimated key", QStringLiteral("\u2248bb"), {"echo"}},
        {"end of the name joined to the path", "bravo/", {}},
        {"key label joined to the credits", "?词林夕", {}},
        {"name joined to the key label", "bravo?", {}},
        {"the song outside every group folder", "zulu", {}},
        {"an empty text", "   ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.names) << c.why;
}

TEST_F(SearchIndexTest, RootsCompareExactlyAndRebuildFollowsTheLibrary)
{
    // Another letter case is another folder here.
    index_.rebuild(library_, {groupA_.toLower() + "X", root_.filePath("groupb")});
    EXPECT_TRUE(index_.rows().isEmpty());

    // A trailing slash still names GroupB; "wav" is in every path, so all GroupB songs are listed
    // and none from GroupA.
    index_.rebuild(library_, {groupB_ + "/"});
    EXPECT_EQ(found("wav"), QStringList({"echo", "foxtrot"}));

    // markDirty only sets the flag; the removed song drops out when rebuild reads the library
    // again.
    index_.markDirty();
    EXPECT_TRUE(index_.isDirty());
    library_.removeTrackByPath(path("GroupB/echo.wav"));
    index_.rebuild(library_, {groupB_});
    EXPECT_EQ(found("wav"), QStringList({"foxtrot"}));
}

} // namespace
