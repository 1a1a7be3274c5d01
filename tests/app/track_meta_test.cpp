#include "library/track_meta.h"
#include "tag_bytes.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tags;
using namespace std::string_literals;

namespace {

struct Expect {
    const char* artist = "";
    const char* composer = "";
    const char* lyricist = "";
    const char* arranger = "";
};

struct Case {
    const char* name;
    std::string bytes;
    Expect want;
};

class TrackMeta : public ::testing::Test {
protected:
    QString write(const std::string& name, const std::string& bytes)
    {
        const QString path = dir_.filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    void check(const std::vector<Case>& cases, const char* suffix)
    {
        for (const Case& c : cases) {
            const TrackCredits got = probeTrackCredits(write(std::string(c.name) + suffix, c.bytes));
            EXPECT_EQ(got.artist, QString::fromUtf8(c.want.artist)) << c.name;
            EXPECT_EQ(got.composer, QString::fromUtf8(c.want.composer)) << c.name;
            EXPECT_EQ(got.lyricist, QString::fromUtf8(c.want.lyricist)) << c.name;
            EXPECT_EQ(got.arranger, QString::fromUtf8(c.want.arranger)) << c.name;
        }
    }

    QTemporaryDir dir_;
};

const std::string kNul(1, '\0');
const std::string kNul2(2, '\0');
const std::string kBomLe = "\xff\xfe";
const std::string kBomBe = "\xfe\xff";
const std::string kGbkChoir = "\xba\xcf\xb3\xaa\xcd\xc5"; // 合唱团

std::string mp3(const std::string& tag, const std::string& trailer = {}) { return tag + frameBytes() + trailer; }

} // namespace

TEST_F(TrackMeta, Id3v2TextFramesAndEncodings)
{
    const std::vector<Case> cases = {
        {"utf16_bom_le_with_terminator",
         mp3(id3Tag(3, id3Text(3, "TPE1", 1, kBomLe + utf16le("Choir") + kNul2))), {"Choir"}},
        {"utf16_bom_be", mp3(id3Tag(3, id3Text(3, "TCOM", 1, kBomBe + utf16be("Bach") + kNul2))), {"", "Bach"}},
        {"utf16_no_bom_enc1_is_le", mp3(id3Tag(3, id3Text(3, "TPE1", 1, utf16le("Lé")))), {"Lé"}},
        {"utf16be_enc2_no_bom_v4", mp3(id3Tag(4, id3Text(4, "TPE1", 2, utf16be("Chor Ø") + kNul2))), {"Chor Ø"}},
        {"utf16_odd_trailing_byte", mp3(id3Tag(3, id3Text(3, "TPE1", 1, kBomLe + utf16le("Ab") + "\x07"))), {"Ab"}},
        // Half a surrogate pair becomes U+FFFD; a whole pair stays.
        {"utf16_unpaired_high_at_end", mp3(id3Tag(3, id3Text(3, "TEXT", 1, kBomLe + utf16le("Li") + "\x3d\xd8"))),
         {"", "", "Li\xef\xbf\xbd"}},
        {"utf16_unpaired_low_first", mp3(id3Tag(4, id3Text(4, "TPE1", 2, "\xdc\x00"s + utf16be("Ko")))), {"\xef\xbf\xbdKo"}},
        {"utf16_pair_kept", mp3(id3Tag(3, id3Text(3, "TPE1", 1, kBomLe + utf16le("A\xf0\x9f\x8e\xb5")))), {"A\xf0\x9f\x8e\xb5"}},
        {"utf8_cleaned", mp3(id3Tag(4, id3Text(4, "TPE1", 3, "  Ann\0Lee \0\0"s + kNul))), {"Ann Lee"}},
        {"latin1_terminators", mp3(id3Tag(3, id3Text(3, "TPE1", 0, "Anna" + kNul2))), {"Anna"}},
        {"unknown_encoding_as_legacy", mp3(id3Tag(3, id3Text(3, "TPE1", 7, "Zed"))), {"Zed"}},
        {"first_nonempty_frame_wins",
         mp3(id3Tag(3, id3Text(3, "TPE1", 0, kNul) + id3Text(3, "TPE1", 0, "Second") + id3Text(3, "TPE1", 0, "Third"))),
         {"Second"}},
        {"all_four_v3",
         mp3(id3Tag(3, id3Text(3, "TPE1", 3, "P") + id3Text(3, "TCOM", 3, "C") + id3Text(3, "TEXT", 3, "L")
                           + id3Text(3, "TPE4", 3, "R"))),
         {"P", "C", "L", "R"}},
        {"toly_after_text", mp3(id3Tag(3, id3Text(3, "TOLY", 3, "Orig") + id3Text(3, "TEXT", 3, "Text"))), {"", "", "Orig"}},
        {"v22_three_char_ids",
         mp3(id3Tag(2, id3Text(2, "TP1", 0, "P") + id3Text(2, "TCM", 0, "C") + id3Text(2, "TXT", 0, "L")
                           + id3Text(2, "TP4", 0, "R"))),
         {"P", "C", "L", "R"}},
        {"padding_ends_walk", mp3(id3Tag(3, std::string(4, '\0') + id3Text(3, "TPE1", 3, "Hidden"))), {}},
        {"frame_past_body_ends_walk",
         mp3(id3Header(3, 30) + id3Text(3, "TCOM", 3, "C") + "TPE1" + be32(500) + "\0\0\x03Long"s), {"", "C"}},
        // Flags other than the extended header are not interpreted.
        {"v3_extended_header_excludes_size_bytes",
         mp3(id3Tag(3, id3Text(3, "TPE1", 3, "Ext3"), 0x40, be32(6) + std::string(6, '\0'))), {"Ext3"}},
        {"v4_extended_header_counts_itself",
         mp3(id3Tag(4, id3Text(4, "TPE1", 3, "Ext4"), 0x40, synchsafe(6) + "\x01\x00"s)), {"Ext4"}},
        {"version_5_ignored", mp3(id3Tag(5, id3Text(4, "TPE1", 3, "No"))), {}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, UserTextFramesByDescription)
{
    auto txxx = [](int enc, const std::string& desc, const std::string& value) {
        return id3Text(3, "TXXX", enc, desc + (enc == 1 || enc == 2 ? kNul2 : kNul) + value);
    };
    const std::vector<Case> cases = {
        {"arranger_chinese", mp3(id3Tag(3, txxx(3, "编曲", "王五"))), {"", "", "", "王五"}},
        {"lyricist_chinese", mp3(id3Tag(3, txxx(3, "作词", "李四"))), {"", "", "李四"}},
        {"composer_chinese", mp3(id3Tag(3, txxx(3, "作曲", "张三"))), {"", "张三"}},
        {"arranger_upper_case", mp3(id3Tag(3, txxx(0, "ARRANGER", "Arr"))), {"", "", "", "Arr"}},
        {"lyrics_by", mp3(id3Tag(3, txxx(0, " Lyrics By ", "Lyr"))), {"", "", "Lyr"}},
        {"composer_word", mp3(id3Tag(3, txxx(0, "Composer", "Comp"))), {"", "Comp"}},
        {"utf16_desc_and_value_with_marks",
         mp3(id3Tag(3, txxx(1, kBomLe + utf16le("编曲"), kBomLe + utf16le("Zoë") + kNul2))), {"", "", "", "Zoë"}},
        {"empty_value_skipped_then_next",
         mp3(id3Tag(3, txxx(3, "编曲", "  ") + txxx(3, "arranger", "Next"))), {"", "", "", "Next"}},
        {"unrelated_description", mp3(id3Tag(3, txxx(3, "MOOD", "calm"))), {}},
        {"no_terminator_skipped", mp3(id3Tag(3, id3Text(3, "TXXX", 3, "arranger"))), {}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, LegacyBytesPreferGbk)
{
    ASSERT_TRUE(QStringDecoder("GBK").isValid()) << "Qt built without ICU: GBK unavailable";
    const std::vector<Case> cases = {
        {"id3v2_encoding0_gbk", mp3(id3Tag(3, id3Text(3, "TPE1", 0, kGbkChoir))), {"合唱团"}},
        {"id3v1_gbk", mp3("", id3v1(kGbkChoir)), {"合唱团"}},
        {"id3v1_ascii_padded", mp3("", id3v1("Band   ")), {"Band"}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, Id3v1TrailerOnlyWhenArtistMissing)
{
    const std::vector<Case> cases = {
        {"v2_without_tpe1_takes_v1", mp3(id3Tag(3, id3Text(3, "TCOM", 3, "C")), id3v1("Trailer")), {"Trailer", "C"}},
        {"v2_artist_wins", mp3(id3Tag(3, id3Text(3, "TPE1", 3, "Front")), id3v1("Trailer")), {"Front"}},
        {"flac_then_v1", flacFile({"COMPOSER=C"}) + id3v1("T"), {"T", "C"}},
        {"no_magic_at_all", frameBytes(300) + id3v1("Only"), {"Only"}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, TagSizeLimits)
{
    const std::string frame = id3Text(3, "TPE1", 3, "Sized");
    const std::string atLimit = id3Header(3, 2097152) + frame + std::string(2097152 - frame.size(), '\0');
    const std::vector<Case> cases = {
        {"size_zero_ignored", mp3(id3Header(3, 0) + frame), {}},
        {"size_above_2mib_ignored", mp3(id3Header(3, 2097153) + frame + std::string(2097153 - frame.size(), '\0')), {}},
        {"size_exactly_2mib_read", mp3(atLimit), {"Sized"}},
        {"declared_larger_than_file", id3Header(3, 5000) + frame, {"Sized"}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, FlacVorbisComments)
{
    const std::string picture = flacBlock(6, false, std::string(4000, '\x01'));
    const std::string padding = flacBlock(1, false, std::string(100, '\0'));
    const std::vector<Case> cases = {
        {"artist_before_performer", flacFile({"artist=A", "PERFORMER=B"}), {"A"}},
        {"writer_with_spaces", flacFile({"Writer= W "}), {"", "", "W"}},
        {"all_keys", flacFile({"PERFORMER=P", "COMPOSER=C", "LYRICIST=L", "ARRANGER=R", " composer =X"}), {"P", "C", "L", "R"}},
        {"empty_value_and_leading_equals", flacFile({"ARTIST=", "=Nobody", "ARTIST=Real"}), {"Real"}},
        {"blocks_before_comments", flacFile({"ARTIST=Late"}, padding + picture), {"Late"}},
        {"oversized_comment_ends_parsing",
         flacFile({"COMPOSER=C", "DESCRIPTION=" + std::string(65540, 'x'), "ARTIST=After"}), {"", "C"}},
        {"chinese_utf8", flacFile({"ARTIST=合唱团"}), {"合唱团"}},
    };
    check(cases, ".flac");
}

TEST_F(TrackMeta, Mp4ItemLists)
{
    auto nested = [](int udtaLevels) {
        std::string inner = box("meta", std::string(4, '\0') + box("ilst", ilstItem("\xa9" "ART", "Deep")));
        for (int i = 0; i < udtaLevels; ++i)
            inner = box("udta", inner);
        return box("ftyp", "M4A " + be32(0)) + box("moov", inner);
    };
    const std::string items = ilstItem("\xa9" "ART", "Singer") + ilstItem("\xa9wrt", "Writer");
    const std::string meta = box("meta", std::string(4, '\0') + box("ilst", items));
    const std::vector<Case> cases = {
        {"art_and_wrt", m4aFile(items), {"Singer", "Writer"}},
        {"only_aart", m4aFile(ilstItem("aART", "Album Artist")), {"Album Artist"}},
        {"art_before_aart", m4aFile(ilstItem("\xa9" "ART", "One") + ilstItem("aART", "Two")), {"One"}},
        {"mdat_first_64bit", box("ftyp", "M4A " + be32(0)) + box64("mdat", frameBytes(3000)) + box("moov", box("udta", meta)), {"Singer", "Writer"}},
        {"moov_runs_to_end", box("ftyp", "M4A " + be32(0)) + be32(0) + "moov" + box("udta", meta), {"Singer", "Writer"}},
        {"small_data_box_skipped",
         m4aFile(box("\xa9" "ART", box("data", be32(1) + be32(0)) + box("data", be32(1) + be32(0) + "Second"))), {"Second"}},
        {"depth_8_read", nested(6), {"Deep"}},
        {"depth_9_not_read", nested(7), {}},
        {"box_past_parent", box("ftyp", "M4A " + be32(0)) + be32(5000) + "moov" + box("udta", meta), {}},
    };
    check(cases, ".m4a");
}

TEST_F(TrackMeta, UnreadableGivesEmpty)
{
    for (const QString& path : {dir_.filePath("missing.mp3"), dir_.path(), QString()}) {
        const TrackCredits c = probeTrackCredits(path);
        EXPECT_TRUE(c.artist.isEmpty() && c.composer.isEmpty() && c.lyricist.isEmpty() && c.arranger.isEmpty()) << path.toStdString();
    }
}

TEST(TrackCreditsText, DisplayAndSearch)
{
    struct Row {
        TrackCredits c;
        const char* display;
    };
    const Row rows[] = {
        {{"丙", "乙", "甲", ""}, "词甲 · 曲乙 · 丙"},
        {{"Solo", "", "", ""}, "Solo"},
        {{"Same", "", "Same", ""}, "词Same"},
        {{"Same", "Same", "", ""}, "曲Same"},
        {{"Same", "", "", "Same"}, "编曲Same"},
        {{"", "", "", "Arr"}, "编曲Arr"},
        {{"A", "C", "L", "R"}, "词L · 曲C · 编曲R · A"},
        {{}, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.c.display(), QString::fromUtf8(r.display)) << r.display;

    EXPECT_EQ((TrackCredits{"Ann", "", "LEE", "x"}.searchText()), QStringLiteral("ann  lee x"));
    EXPECT_EQ(TrackCredits{}.searchText(), QStringLiteral("   "));
}
