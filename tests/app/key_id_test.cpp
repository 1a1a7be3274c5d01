/*
 * Table-driven tests of the key id helpers: building ids from a tonic and mode, parsing, mapping
 * to the relative major, display names, shifting by semitones, the pending markers and the key
 * mark text. Ids are a tonic spelling, an underscore and a mode. Each failure message names its
 * input.
 */
#include "key/key_id.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyId, FromPartsWrapsAnyTonic)
{
    struct Case { int tonic; bool minor; const char* id; };
    // Tonics wrap modulo 12 in both directions. For example, -1 and -13 both give 11 (B), and 25
    // gives 1 (C#).
    const Case cases[] = {
        {0, false, "C_major"},   {-1, false, "B_major"}, {12, false, "C_major"},
        {9, true, "A_minor"},    {-13, true, "B_minor"}, {25, false, "C#_major"},
        {6, false, "F#_major"},  {3, false, "Eb_major"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyIdFromParts(c.tonic, c.minor), QString::fromUtf8(c.id)) << c.tonic << " " << c.minor;
}

TEST(KeyId, ParseAcceptsOnlyTheTableSpellings)
{
    struct Case { const char* id; bool valid; int tonic; bool minor; };
    // Only the table spellings parse. Db and A# are refused even though they name the same pitches
    // as C# and Bb. Wrong case, a missing or extra part, a trailing space and a Unicode flat also
    // fail. An invalid result carries tonic 0 and minor false.
    const Case cases[] = {
        {"C#_major", true, 1, false}, {"C#_minor", true, 1, true}, {"B_major", true, 11, false},
        {"Bb_minor", true, 10, true}, {"Db_major", false, 0, false}, {"c_major", false, 0, false},
        {"C_Major", false, 0, false}, {"C", false, 0, false},        {"", false, 0, false},
        {"_major", false, 0, false},  {"A#_major", false, 0, false}, {"C_minor_major", false, 0, false},
        {"C_major ", false, 0, false}, {"E♭_major", false, 0, false},
    };
    for (const Case& c : cases) {
        const MusicalKey k = parseKeyId(QString::fromUtf8(c.id));
        EXPECT_EQ(k.valid, c.valid) << c.id;
        EXPECT_EQ(k.tonic, c.tonic) << c.id;
        EXPECT_EQ(k.minor, c.minor) << c.id;
    }
}

TEST(KeyId, MajorDisplayAndShift)
{
    struct Major { const char* in; const char* major; const char* name; };
    // A minor id maps to the major three semitones up: A (9) plus 3 wraps to 0, which is C, and F#
    // (6) gives A. An invalid id gives an empty major and the fixed unknown display name.
    const Major majors[] = {
        {"A_minor", "C_major", "C"}, {"E_minor", "G_major", "G"}, {"B_minor", "D_major", "D"},
        {"A_major", "A_major", "A"}, {"F#_minor", "A_major", "A"}, {"Eb_major", "Eb_major", "Eb"},
        {"", "", "未知"},            {"x", "", "未知"},
    };
    for (const Major& m : majors) {
        EXPECT_EQ(majorKeyId(QString::fromUtf8(m.in)), QString::fromUtf8(m.major)) << m.in;
        EXPECT_EQ(keyDisplayName(QString::fromUtf8(m.in)), QString::fromUtf8(m.name)) << m.in;
    }

    struct Shift { const char* in; int semis; const char* out; };
    // Shifts wrap modulo 12 and always yield a major id. Shifting C by -25 gives 11 (B). For
    // 2147483647, the remainder modulo 12 is 7, and G (7) plus 7 wraps to 2 (D), so a huge shift
    // must not overflow.
    const Shift shifts[] = {
        {"Bb_major", 2, "C_major"}, {"C_major", -1, "B_major"}, {"A_minor", 0, "C_major"},
        {"C_major", 12, "C_major"}, {"C_major", -25, "B_major"}, {"G_major", 2147483647, "D_major"},
        {"nope", 3, ""},
    };
    for (const Shift& s : shifts)
        EXPECT_EQ(shiftedKeyId(QString::fromUtf8(s.in), s.semis), QString::fromUtf8(s.out)) << s.in << s.semis;

    // The twelve majors come in tonic order from C.
    const QStringList all = allKeyIds();
    ASSERT_EQ(all.size(), 12);
    EXPECT_EQ(all.front(), "C_major");
    EXPECT_EQ(all[1], "C#_major");
    EXPECT_EQ(all.back(), "B_major");
}

TEST(KeyId, PendingMarkers)
{
    // An empty or invalid pending key reads "?", and a valid one becomes its relative major.
    // userKeyFromPending turns "?" or empty back into an empty id. originalKeyLabel shows the
    // major's name.
    EXPECT_EQ(pendingOriginalKey(""), "?");
    EXPECT_EQ(pendingOriginalKey("junk"), "?");
    EXPECT_EQ(pendingOriginalKey("E_minor"), "G_major");
    EXPECT_EQ(userKeyFromPending("?"), "");
    EXPECT_EQ(userKeyFromPending(""), "");
    EXPECT_EQ(userKeyFromPending("D_minor"), "F_major");
    EXPECT_EQ(originalKeyLabel(""), "?");
    EXPECT_EQ(originalKeyLabel("Ab_major"), "Ab");
    EXPECT_EQ(originalKeyLabel("C_minor"), "Eb");
}

TEST(KeyId, FormatKeyMark)
{
    struct Case {
        const char* key; int semis; int cents; const char* mark; bool estimate = false; bool uncertain = false;
        // With the defaults, a short row describes a confirmed key with no alternative.
        const char* alternative = "";
    };
    // The mark is "1=" plus the key name, or "?" when unknown. A known key with a shift gets an
    // arrow to the shifted key, while an unknown one shows the shift as a signed "k" count. Cents
    // follow as signed "c". "≈" marks an estimate, and a trailing "?" marks an uncertain one. The
    // alternative's relative major appears after a slash only for an uncertain estimate, and only
    // if it is a different valid key. For example, D with F#_minor shifted -3 gives B/F#.
    const Case cases[] = {
        {"", 0, 0, "1=?"},
        {"", 2, 0, "1=? +2k"},
        {"", -3, 0, "1=? -3k"},
        {"bad", -3, 15, "1=? -3k +15c"},
        {"C_major", 2, 0, "1=C  \u2192  D"},
        {"C_major", 2, 30, "1=C  \u2192  D +30c"},
        {"G_major", -2, 0, "1=G  \u2192  F"},
        {"G_major", 12, 0, "1=G  \u2192  G"},
        {"E_minor", 0, -20, "1=G -20c"},
        {"Eb_major", 0, -15, "1=Eb -15c"},
        {"Eb_major", 0, 0, "1=Eb"},
        // A detected key nobody confirmed, shifted like a chosen one.
        {"D_major", 0, 0, "1=\u2248D", true},
        {"D_major", 2, -10, "1=\u2248D  \u2192  E -10c", true},
        {"", 2, 0, "1=? +2k", true},
        // One the detector was unsure of says so; a chosen key never does.
        {"D_major", 0, 0, "1=\u2248D?", true, true},
        {"B_minor", 2, 15, "1=\u2248D?  \u2192  E +15c", true, true},
        {"D_major", 0, 0, "1=D", false, true},
        {"", 1, 0, "1=? +1k", true, true},
        // Unsure between two keys: both are named, and both move with the key.
        {"D_major", 0, 0, "1=\u2248D/A?", true, true, "A_major"},
        {"D_major", -3, 20, "1=\u2248D/A?  \u2192  B/F# +20c", true, true, "F#_minor"},
        {"D_major", 0, 0, "1=\u2248D?", true, true, "B_minor"},    // the same key is named once
        {"D_major", 0, 0, "1=\u2248D", true, false, "A_major"},    // only an unsure estimate has one
        {"D_major", 0, 0, "1=D", false, true, "A_major"},         // nor does a chosen key
        {"D_major", 0, 0, "1=\u2248D?", true, true, "nope"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatKeyMark(QString::fromUtf8(c.key), c.semis, c.cents, c.estimate, c.uncertain,
                                QString::fromUtf8(c.alternative)),
                  QString::fromUtf8(c.mark))
            << c.mark;
}

} // namespace
