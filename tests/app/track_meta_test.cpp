/*
 * Checks that probeTrackCredits reads artist, composer, lyricist and arranger from files built
 * byte by byte (ID3v2, ID3v1, FLAC, Ogg Vorbis/Opus/FLAC, MP4), and checks the text that
 * TrackCredits builds for display and search. The TrackMeta fixture writes each Case's bytes into
 * a fresh temporary directory under its name plus a suffix, probes that path and compares all four
 * fields. The TrackMetaOgg tests instead use files made by fx::tone, and the last of them edits
 * one such file and runs the whole SongProbe on it.
 */
#include "fixtures.h"
#include "library/song_probe.h"
#include "library/track_meta.h"
#include "tag_bytes.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest show QString values as quoted text in failure messages instead of as raw object
// bytes.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace tags;
using namespace std::string_literals;

namespace {

// Fields are filled by position in the order artist, composer, lyricist, arranger, and every field
// defaults to empty. So {"", "Bach"} expects only a composer, and {} expects nothing at all.
struct Expect {
    const char* artist = "";
    const char* composer = "";
    const char* lyricist = "";
    const char* arranger = "";
};

// The name is both the stem of the written file and the label printed on a failed expectation.
struct Case {
    const char* name;
    std::string bytes;
    Expect want;
};

class TrackMeta : public ::testing::Test {
protected:
    // The open check is EXPECT, not ASSERT, so a failed write still goes on to return the path and
    // the probe runs on whatever is there.
    QString write(const std::string& name, const std::string& bytes)
    {
        const QString path = dir_.filePath(QString::fromStdString(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    // Each case runs independently in order, and a failing case does not stop the ones after it.
    void check(const std::vector<Case>& cases, const char* suffix)
    {
        for (const Case& c : cases) {
            // The suffix is the only thing that differs between test groups, and some groups put
            // non-MP3 bytes under ".mp3".
            const TrackCredits got = probeTrackCredits(write(std::string(c.name) + suffix, c.bytes));
            // Expected strings are UTF-8 literals in the source, so they are decoded with fromUtf8
            // before being compared with the QString result.
            EXPECT_EQ(got.artist, QString::fromUtf8(c.want.artist)) << c.name;
            EXPECT_EQ(got.composer, QString::fromUtf8(c.want.composer)) << c.name;
            EXPECT_EQ(got.lyricist, QString::fromUtf8(c.want.lyricist)) << c.name;
            EXPECT_EQ(got.arranger, QString::fromUtf8(c.want.arranger)) << c.name;
        }
    }

    // Each test gets its own fixture, so every test writes into a new directory.
    QTemporaryDir dir_;
};

// A one-byte terminator for Latin-1/legacy and UTF-8 text.
const std::string kNul(1, '\0');
// A two-byte terminator for the UTF-16 encodings.
const std::string kNul2(2, '\0');
// Little-endian UTF-16 byte order mark.
const std::string kBomLe = "\xff\xfe";
// Big-endian UTF-16 byte order mark.
const std::string kBomBe = "\xfe\xff";
const std::string kGbkChoir = "\xba\xcf\xb3\xaa\xcd\xc5"; // 合唱团

// The tag comes first, then the bytes frameBytes() returns, then an optional trailer such as an
// ID3v1 block at the very end of the file.
std::string mp3(const std::string& tag, const std::string& trailer = {}) { return tag + frameBytes() + trailer; }

} // namespace

// The cases show the decoding rules: encoding 0 and any unknown encoding are read as legacy bytes.
// Encoding 1 is UTF-16 that follows its BOM and is little-endian without one. Encoding 2 is
// big-endian UTF-16 and encoding 3 is UTF-8. Trailing terminators and stray odd bytes are dropped.
TEST_F(TrackMeta, Id3v2TextFramesAndEncodings)
{
    // In utf8_cleaned, "  Ann\0Lee \0\0\0" becomes "Ann Lee": the inner NUL turns into a separator
    // and the edges are trimmed. TOLY wins over TEXT for the lyricist, and a zero frame ID
    // (padding) or a frame longer than the remaining body stops the walk but keeps the frames
    // already read.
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
    // Everything here is ID3v2 in front of the audio, so ".mp3" is used throughout.
    check(cases, ".mp3");
}

TEST_F(TrackMeta, UserTextFramesByDescription)
{
    // The description's terminator must match the encoding: two NULs for UTF-16 (1 and 2), one
    // otherwise. For example, txxx(0, "Composer", "Comp") gives the text "Composer\0Comp".
    auto txxx = [](int enc, const std::string& desc, const std::string& value) {
        return id3Text(3, "TXXX", enc, desc + (enc == 1 || enc == 2 ? kNul2 : kNul) + value);
    };
    // Descriptions are matched after trimming and without regard to case (" Lyrics By ",
    // "ARRANGER"), and the Chinese words map to arranger, lyricist and composer. A blank value
    // falls through to the next TXXX frame, and a frame with no terminator after the description
    // is ignored.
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
    // The test fails rather than skips when the GBK decoder is missing, so a Qt build without it
    // shows up as a failure.
    ASSERT_TRUE(QStringDecoder("GBK").isValid()) << "Qt built without ICU: GBK unavailable";
    // Legacy-encoded bytes are decoded as GBK both in ID3v2 encoding 0 and in the ID3v1 trailer,
    // and the space padding of ID3v1 is trimmed.
    const std::vector<Case> cases = {
        {"id3v2_encoding0_gbk", mp3(id3Tag(3, id3Text(3, "TPE1", 0, kGbkChoir))), {"合唱团"}},
        {"id3v1_gbk", mp3("", id3v1(kGbkChoir)), {"合唱团"}},
        {"id3v1_ascii_padded", mp3("", id3v1("Band   ")), {"Band"}},
    };
    check(cases, ".mp3");
}

TEST_F(TrackMeta, Id3v1TrailerOnlyWhenArtistMissing)
{
    // The ID3v1 trailer fills only the artist, and only when no artist came from the front tag.
    // flac_then_v1 still reads its COMPOSER although it is written as ".mp3", so the format here
    // is taken from the bytes. no_magic_at_all has no front tag at all.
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
    // A single frame whose size the limits below are measured against.
    const std::string frame = id3Text(3, "TPE1", 3, "Sized");
    // The header declares exactly 2097152 bytes (2 MiB), and zero padding after the frame makes
    // the body fill that size exactly, so the file really holds the whole declared tag.
    const std::string atLimit = id3Header(3, 2097152) + frame + std::string(2097152 - frame.size(), '\0');
    // A declared size of 0, or one byte over 2 MiB, means the tag is not read even when the bytes
    // are present. A declared size larger than the file (5000 with one frame and no audio) is
    // still read as far as the bytes go.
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
    // A 4000-byte picture block (type 6) and a 100-byte padding block (type 1), placed before the
    // comment block in one of the cases.
    const std::string picture = flacBlock(6, false, std::string(4000, '\x01'));
    const std::string padding = flacBlock(1, false, std::string(100, '\0'));
    // Keys ignore case, and the first non-empty value of ARTIST or PERFORMER wins. WRITER fills
    // the lyricist, trimmed. An empty value and an entry with no key before '=' are skipped. A
    // comment over 65536 bytes is skipped without losing the comments after it.
    const std::vector<Case> cases = {
        {"artist_before_performer", flacFile({"artist=A", "PERFORMER=B"}), {"A"}},
        {"writer_with_spaces", flacFile({"Writer= W "}), {"", "", "W"}},
        {"all_keys", flacFile({"PERFORMER=P", "COMPOSER=C", "LYRICIST=L", "ARRANGER=R", " composer =X"}), {"P", "C", "L", "R"}},
        {"empty_value_and_leading_equals", flacFile({"ARTIST=", "=Nobody", "ARTIST=Real"}), {"Real"}},
        {"blocks_before_comments", flacFile({"ARTIST=Late"}, padding + picture), {"Late"}},
        {"oversized_comment_skipped",
         flacFile({"COMPOSER=C", "DESCRIPTION=" + std::string(65540, 'x'), "ARTIST=After"}), {"After", "C"}},
        {"chinese_utf8", flacFile({"ARTIST=合唱团"}), {"合唱团"}},
    };
    check(cases, ".flac");
}

TEST_F(TrackMeta, OggCommentsOfVorbisOpusAndFlac)
{
    // PERFORMER comes before ARTIST here, so "P" is expected: the order in the file decides
    // between the two keys, as in the FLAC test.
    const std::vector<std::string> all = {"PERFORMER=P", "COMPOSER=C", "LYRICIST=L", "ARRANGER=R", "ARTIST=late"};
    // Lengths and text that straddle page boundaries: 255 bytes a page.
    const std::string w250(250, 'w');
    // The 700-byte description pushes the later comments across page boundaries, and the 250-byte
    // WRITER value nearly fills a whole page.
    const std::vector<std::string> long_ = {"DESCRIPTION=" + std::string(700, 'x'), "ARTIST=合唱团", "WRITER=" + w250};
    // A video stream begins first and its pages come between the audio's.
    auto muxed = [](const std::vector<std::string>& comments) {
        // The video stream uses different oggPages arguments from the audio below, so its pages
        // are laid out separately.
        const std::vector<std::string> video = oggPages({"\x80theora" + frameBytes(40), "\x81theora" + frameBytes(40),
                                                         "\x82theora" + frameBytes(40), frameBytes(900)}, 7, 2);
        const std::vector<std::string> audio = oggPages({vorbisIdent(), "\x03vorbis" + vorbisComments(comments) + "\x01",
                                                         frameBytes(600)}, 9, 1);
        // The first page of each stream comes first, as Ogg requires for beginning-of-stream
        // pages. After that, page i of video and page i of audio alternate until both run out, so
        // the probe has to pick out the audio stream's pages.
        std::string out = video[0] + audio[0];
        for (size_t i = 1; i < std::max(video.size(), audio.size()); ++i)
            out += (i < video.size() ? video[i] : "") + (i < audio.size() ? audio[i] : "");
        return out;
    };
    // A video-only stream and a comment packet with the wrong magic both give nothing. The
    // 300000-byte picture comment has to be walked across many pages before the credits are
    // reached.
    const std::vector<Case> cases = {
        {"vorbis_all_keys", oggVorbisFile(all), {"P", "C", "L", "R"}},
        {"opus_all_keys", oggOpusFile(all), {"P", "C", "L", "R"}},
        {"flac_all_keys", oggFlacFile(all), {"P", "C", "L", "R"}},
        {"vorbis_split_every_page", oggVorbisFile(long_, 1), {"合唱团", "", w250.c_str()}},
        {"opus_split_every_page", oggOpusFile(long_, 1), {"合唱团", "", w250.c_str()}},
        {"flac_blocks_before_comments",
         oggFlacFile({"ARTIST=Late"}, flacBlock(1, false, std::string(100, '\0')) + flacBlock(2, false, "appl")), {"Late"}},
        {"audio_after_a_video_stream", muxed({"COMPOSER=乙", "ARTIST=丙"}), {"丙", "乙"}},
        {"video_only", oggStream({"\x80theora" + frameBytes(40), "\x81theora" + frameBytes(40)}), {}},
        {"wrong_comment_magic", oggStream({vorbisIdent(), "\x03vorbiz" + vorbisComments({"ARTIST=No"}), frameBytes(9)}), {}},
        {"trailer_when_no_artist", oggOpusFile({"COMPOSER=C"}) + id3v1("Trail"), {"Trail", "C"}},
        // Cover art as a comment, before the credits, over many pages.
        {"opus_picture_before_credits",
         oggOpusFile({"METADATA_BLOCK_PICTURE=" + std::string(300000, 'A'), "ARTIST=甲", "COMPOSER=乙"}), {"甲", "乙"}},
    };
    check(cases, ".ogg");
}

// What a damaged comment header still gives: every comment before the damage.
TEST_F(TrackMeta, CorruptOggCommentHeaderKeepsWhatCameBefore)
{
    // Three comments whose encoded lengths the damaged cases below copy by hand.
    const std::string three = vorbisComments({"ARTIST=甲", "COMPOSER=乙", "LYRICIST=丙"});
    // The comment packet ends with the 0x01 framing byte. With the default of 255 segments a page,
    // each packet fits on few pages, and 1 segment a page gives the 255-byte pages used below.
    auto vorbis = [](const std::string& commentBody, int segmentsPerPage = 255) {
        return oggStream({vorbisIdent(), "\x03vorbis" + commentBody + "\x01", "\x05vorbis" + frameBytes(64)}, 1,
                         segmentsPerPage);
    };
    // A hand-built body starts with the vendor length and vendor string, then the comment count,
    // then each comment as a length plus its text.
    const std::string head = le32(4) + "test";
    // "ARTIST=" is 7 bytes and 甲 is 3 bytes in UTF-8, giving 10. "COMPOSER=" is 9 bytes plus 3,
    // giving 12.
    const std::string a = le32(10) + "ARTIST=甲", comp = le32(12) + "COMPOSER=乙";
    const std::string whole = vorbis(three);
    // The cut falls 3 bytes into "LYRICIST", so the file ends in the middle of the third comment.
    const std::string cutMidThird = whole.substr(0, whole.find("LYRICIST") + 3);

    // Pages of 255 bytes each. A lost page cuts its packet there: the artist,
    // which ran across it, is not spliced together from what follows.
    std::string pageLost;
    {
        // COMPOSER=C is near the start of the comment packet, and the 600-byte artist runs across
        // pages 1 to 3. Dropping page 2 cuts the packet inside that value.
        const std::vector<std::string> pages = oggPages(
            {vorbisIdent(), "\x03vorbis" + vorbisComments({"COMPOSER=C", "ARTIST=" + std::string(600, 'a'), "NOTE=" + std::string(300, 'n')}),
             frameBytes(64)}, 1, 1);
        for (size_t i = 0; i < pages.size(); ++i)
            pageLost += i == 2 ? "" : pages[i];
    }
    // The rest of a packet whose first page is lost is no packet of its own, even
    // where its bytes look like a comment block (a picture may hold anything).
    std::string orphan;
    {
        std::string picture(600, 'p');
        const std::string fake = flacBlock(4, true, vorbisComments({"ARTIST=Fake"}));
        // The FLAC block header takes 4 bytes, so 4 + 251 = 255 puts the fake block at the first
        // byte of the second 255-byte page. Dropping page 1 leaves exactly that page behind.
        picture.replace(251, fake.size(), fake); // at the start of the packet's second page
        const std::vector<std::string> pages = oggPages(
            {oggFlacHead(), flacBlock(6, false, picture), flacBlock(4, true, vorbisComments({"ARTIST=Real"})), "\xff\xf8"}, 1, 1);
        for (size_t i = 0; i < pages.size(); ++i)
            orphan += i == 1 ? "" : pages[i];
    }
    // The size of the page that holds only the identification packet, so an offset past it lands
    // on the comment packet's page.
    const size_t identPage = oggPages({vorbisIdent()})[0].size();

    // A bad length or count keeps the comments parsed before it. A count of zero yields nothing,
    // even though a comment follows. A vendor length past the packet yields nothing. In
    // lacing_cut_short, 27 is the fixed Ogg page header and 3 more bytes end the file inside the
    // segment table.
    const std::vector<Case> cases = {
        {"file_ends_in_the_third_comment", cutMidThird, {"甲", "乙"}},
        {"length_past_the_packet", vorbis(head + le32(3) + a + comp + le32(5000) + "LYRICIST=丙"), {"甲", "乙"}},
        {"count_of_four_billion", vorbis(head + le32(0xffffffffu) + a + comp), {"甲", "乙"}},
        {"count_zero", vorbis(head + le32(0) + a), {}},
        {"vendor_past_the_packet", vorbis(le32(0xfffffff0u) + "test" + le32(1) + a), {}},
        {"oversized_comment_skipped",
         vorbis(vorbisComments({"COMPOSER=乙", "NOTES=" + std::string(65540, 'n'), "ARTIST=甲"})), {"甲", "乙"}},
        {"page_lost_mid_value", pageLost, {"", "C"}},
        {"first_page_of_a_block_lost", orphan, {"Real"}},
        {"lacing_cut_short", whole.substr(0, identPage + 27 + 3), {}},
    };
    check(cases, ".ogg");
}

TEST_F(TrackMeta, Mp4ItemLists)
{
    // The four zero bytes before ilst are the version and flags of the meta box. Each level wraps
    // the meta in one more udta, which pushes the artist one box deeper.
    auto nested = [](int udtaLevels) {
        std::string inner = box("meta", std::string(4, '\0') + box("ilst", ilstItem("\xa9" "ART", "Deep")));
        for (int i = 0; i < udtaLevels; ++i)
            inner = box("udta", inner);
        return box("ftyp", "M4A " + be32(0)) + box("moov", inner);
    };
    const std::string items = ilstItem("\xa9" "ART", "Singer") + ilstItem("\xa9wrt", "Writer");
    const std::string meta = box("meta", std::string(4, '\0') + box("ilst", items));
    // ©ART wins over aART, and aART is used when it is alone. The probe finds moov after a 64-bit
    // mdat, and a moov size of 0 means it runs to the end of the file. A data box too small to
    // hold text is passed over for the next one. nested(6) is still read and nested(7) is not. A
    // moov that claims 5000 bytes past the file's end yields nothing.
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
    // A missing file, a directory and an empty path all have to come back with every field empty
    // rather than fail.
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
    // Display puts lyricist (词), composer (曲) and arranger (编曲) first, joined by " · ", and the
    // artist last. The artist is left out when it equals any credited name, as in the Same rows,
    // and no credits at all gives "".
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

    // The four fields are lower-cased and joined by single spaces, so an empty composer leaves two
    // spaces: "ann  lee x".
    EXPECT_EQ((TrackCredits{"Ann", "", "LEE", "x"}.searchText()), QStringLiteral("ann  lee x"));
    // All four fields are empty, so only the three separators remain.
    EXPECT_EQ(TrackCredits{}.searchText(), QStringLiteral("   "));
}

// Files as FFmpeg writes them, with the credits a Chinese user gives them.
TEST(TrackMetaOgg, CreditsWrittenByFfmpegReadExactly)
{
    std::vector<std::pair<std::string, std::string>> credits = {
        {"artist", "合唱团 Ω"}, {"composer", "张三"}, {"lyricist", "李四"}, {"arranger", "王五"}, {"title", "歌"}};
    // Two long notes put the credits on the comment packet's second page.
    std::vector<std::pair<std::string, std::string>> spanning = {{"notes1", std::string(40000, 'x')},
                                                                  {"notes2", std::string(40000, 'y')}};
    // The notes go before the credits, so the credits follow 80000 bytes of notes in the comment
    // packet.
    spanning.insert(spanning.end(), credits.begin(), credits.end());
    struct Kind {
        const char* name;
        const char* codec;
    };
    // An empty codec leaves the choice to fx::tone; ".oga" asks for FLAC in Ogg.
    for (const Kind& k : {Kind{"乐曲.ogg", ""}, Kind{"乐曲.opus", ""}, Kind{"乐曲.oga", "flac"}}) {
        for (const auto* tags : {&credits, &spanning}) {
            SCOPED_TRACE(std::string(k.name) + (tags == &spanning ? " spanning pages" : ""));
            fx::Tone t;
            t.seconds = 0.5;
            t.codec = k.codec;
            t.tags = *tags;
            // Spanning files go under "span/" so that they do not overwrite the short-tag file of
            // the same name.
            const std::string path = fx::tone((tags == &spanning ? "span/" : "") + std::string(k.name), t);
            ASSERT_FALSE(path.empty());
            if (tags == &spanning) {
                QFile f(QString::fromStdString(path));
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                // Every Ogg page starts with "OggS", so at least three of them before "artist="
                // show that the fixture really placed the credits past a page boundary.
                ASSERT_GE(bytes.left(bytes.indexOf("artist=")).count("OggS"), 3) << "the fixture does not span pages";
            }
            const TrackCredits c = probeTrackCredits(QString::fromStdString(path));
            EXPECT_EQ(c.artist, QStringLiteral("合唱团 Ω"));
            EXPECT_EQ(c.composer, QStringLiteral("张三"));
            EXPECT_EQ(c.lyricist, QStringLiteral("李四"));
            EXPECT_EQ(c.arranger, QStringLiteral("王五"));
        }
    }
}

// A comment header whose lengths lie: the song still has its length and plays,
// and the credits before the damage are kept.
TEST(TrackMetaOgg, DamagedCommentsLoseNothingElse)
{
    fx::Tone t;
    t.seconds = 1.5;
    t.tags = {{"artist", "合唱团"}, {"composer", "张三"}, {"lyricist", "李四"}};
    const std::string good = fx::tone("damaged_source.ogg", t);
    ASSERT_FALSE(good.empty());
    std::string bytes;
    {
        QFile f(QString::fromStdString(good));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        bytes.assign(all.constData(), size_t(all.size()));
    }
    // The offset of the comment packet; its 7-byte "\x03vorbis" prefix is followed by the
    // little-endian vendor length.
    const size_t packet = bytes.find("\x03vorbis");
    // The four bytes just before "lyricist=" are that comment's length field.
    const size_t lyricist = bytes.find("lyricist=");
    ASSERT_NE(packet, std::string::npos);
    ASSERT_NE(lyricist, std::string::npos);
    // Only the low two bytes of the 32-bit vendor length are combined, which is enough for a
    // vendor string shorter than 65536 bytes.
    const size_t vendorLen = size_t((unsigned char)bytes[packet + 7]) | size_t((unsigned char)bytes[packet + 8]) << 8;
    // The count sits after the 7-byte prefix, the 4-byte vendor length and the vendor string,
    // hence packet + 11 + vendorLen.
    const size_t count = packet + 11 + vendorLen;
    struct Damage {
        const char* name;
        size_t at;
        std::string with;
        const char* lyricistWant;
    };
    // A lyricist length of 0x7fffffff loses only the lyricist. A count of 0xffffffff still yields
    // all three comments that are present.
    const Damage damages[] = {
        {"lyricist_length_past_the_packet", lyricist - 4, tags::le32(0x7fffffffu), ""},
        {"count_of_four_billion", count, tags::le32(0xffffffffu), "李四"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        std::string damaged = bytes;
        // The replacement is the same size as what it overwrites, so every offset found above
        // stays valid.
        damaged.replace(d.at, d.with.size(), d.with);
        // The page checksums are recomputed after the edit, so the only damage left is inside the
        // comment lengths.
        tags::fixOggChecksums(damaged);
        SongProbe probe;
        probe.path = QString::fromStdString(fx::writeBytes(std::string("damaged_") + d.name + ".ogg", damaged));
        runSongProbe(probe);
        // The duration must still come out within 50 ms of the 1.5 s tone, showing that the
        // damaged comments affect nothing else.
        EXPECT_NEAR(double(probe.durationMs), 1500.0, 50.0);
        EXPECT_TRUE(probe.creditsRead);
        EXPECT_EQ(probe.credits.artist, QStringLiteral("合唱团"));
        EXPECT_EQ(probe.credits.composer, QStringLiteral("张三"));
        EXPECT_EQ(probe.credits.lyricist, QString::fromUtf8(d.lyricistWant));
    }
}
