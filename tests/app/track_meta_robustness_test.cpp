// Truncated, corrupted and hostile tags: the reader must neither crash nor read
// out of bounds (the sanitizer tree runs this), and never read more than its
// 2 MiB tag budget however large the sizes in the file claim to be.
#include "library/track_meta.h"
#include "tag_bytes.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace tags;
using namespace std::string_literals;

namespace {

// The most the reader may take from a file for its tags; the hostile-size test allows this plus
// kHeaderSlack.
constexpr qint64 kTagBudget = 2 * 1024 * 1024;
// Magic peek, ID3v2 header, box and block headers, the ID3v1 trailer.
constexpr qint64 kHeaderSlack = 4096;

// Counts what the reader takes from the file; unbuffered, so no read-ahead is counted.
class CountingDevice : public QIODevice {
public:
    // Wraps another device without owning it. It is opened Unbuffered so that every read the
    // reader makes reaches readData and is counted once.
    explicit CountingDevice(QIODevice& inner) : inner_(inner) {}
    // Not sequential, so the reader may seek; size passes through so size checks see the real
    // file.
    bool isSequential() const override { return false; }
    qint64 size() const override { return inner_.size(); }
    qint64 total() const { return total_; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // pos() is this wrapper's position, moved by its own seeks and reads, so the inner device
        // is brought to the same offset before every read.
        if (!inner_.seek(pos()))
            return -1;
        const qint64 got = inner_.read(data, max);
        // Only bytes actually returned are counted; errors and end of file add nothing.
        if (got > 0)
            total_ += got;
        return got;
    }
    // Writes are refused; the device is only ever opened read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& inner_;
    qint64 total_ = 0;
};

// Feeds the bytes through an in-memory buffer, so a probe sees exactly this input. The fuzz tests
// ignore the result and pass as long as nothing crashes or trips the sanitizer.
TrackCredits probeBytes(const std::string& bytes)
{
    QByteArray data(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return probeTrackCredits(buffer);
}

struct Seed {
    const char* name;
    std::string bytes;
};

// One well-formed file per container the reader handles, each with an artist set, so
// EveryTruncation can first confirm the untouched seed parses.
std::vector<Seed> seeds()
{
    const std::string utf16 = "\xff\xfe"s + utf16le("Chorus 合唱") + "\0\0"s;
    const std::string v3 = id3Tag(3,
                                  id3Text(3, "TPE1", 1, utf16) + id3Text(3, "TCOM", 0, "\xba\xcf\xb3\xaa"s)
                                      + id3Text(3, "TXXX", 1, "\xff\xfe"s + utf16le("编曲") + "\0\0"s + utf16)
                                      + id3Text(3, "TXXX", 3, "lyricist\0Lee"s),
                                  0x40, be32(6) + std::string(6, '\0'), 4);
    const std::string v4 = id3Tag(4, id3Text(4, "TPE1", 2, utf16be("Big") + "\0\0"s) + id3Text(4, "TPE4", 3, "Arr"),
                                  0x40, synchsafe(6) + "\x01\x00"s, 4);
    const std::string v2 = id3Tag(2, id3Text(2, "TP1", 0, "Old") + id3Text(2, "TXX", 0, "compos\0C"s), 0, {}, 4);
    const std::string ilst = ilstItem("\xa9" "ART", "Singer") + ilstItem("\xa9wrt", "Writer") + ilstItem("aART", "AA");
    return {
        {"id3v23", v3 + frameBytes(64) + id3v1("Trail")},
        {"id3v24", v4 + frameBytes(64)},
        {"id3v22", v2 + frameBytes(64)},
        {"flac", "fLaC"s + flacBlock(0, false, std::string(34, '\x11')) + flacBlock(1, false, std::string(20, '\0'))
                     + flacBlock(4, true, vorbisComments({"ARTIST=A", "COMPOSER=C", "WRITER=W", "ARRANGER=R"})) + frameBytes(64)},
        {"m4a", box("ftyp", "M4A " + be32(0)) + box64("mdat", frameBytes(64))
                    + box("moov", box("udta", box("meta", std::string(4, '\0') + box("ilst", ilst))))},
        {"id3v1_only", frameBytes(64) + id3v1("\xd5\xc5\xc8\xfd"s)},
        // Comment packets that run across pages, length fields split between them.
        {"ogg_vorbis", oggVorbisFile({"DESCRIPTION=" + std::string(300, 'd'), "ARTIST=合唱", "COMPOSER=C", "LYRICIST=L"}, 1)},
        {"ogg_opus", oggOpusFile({"ARTIST=A", "NOTE=" + std::string(260, 'n'), "ARRANGER=R"}, 2)},
        {"ogg_flac", oggFlacFile({"ARTIST=A", "WRITER=W"}, flacBlock(1, false, std::string(8, '\0')))},
    };
}

std::vector<std::string> oggFillers(int n)
{
    // ARTIST comes first, then n notes of 65000 bytes each. With 60 notes that is about 3.9 MB,
    // and the artist still lies inside the first 2 MiB, so it is found.
    std::vector<std::string> comments = {"ARTIST=Fit"};
    for (int i = 0; i < n; ++i)
        comments.push_back("NOTE=" + std::string(65000, char('a' + i % 26)));
    return comments;
}

std::string oggForeignPages(int n)
{
    // Two logical streams are interleaved. The first page of each comes first, then n more pages
    // of the other stream, and the audio's comment page comes last. With 3000 pages the artist is
    // not reached, so the case expects it empty.
    const std::vector<std::string> other = oggPages({"\x80theora" + frameBytes(40), frameBytes(40)}, 7);
    const std::vector<std::string> audio = oggPages({vorbisIdent(), "\x03vorbis" + vorbisComments({"ARTIST=Far"})}, 9);
    std::string out = other[0] + audio[0];
    for (int i = 0; i < n; ++i)
        out += other[1];
    return out + audio[1];
}

} // namespace

TEST(TrackMetaRobustness, EveryTruncation)
{
    for (const Seed& s : seeds()) {
        const TrackCredits whole = probeBytes(s.bytes);
        EXPECT_FALSE(whole.artist.isEmpty()) << s.name << ": the seed itself must parse";
        // Every prefix length from 0 to the whole seed, so each parser meets end of data at every
        // field boundary.
        for (size_t n = 0; n <= s.bytes.size(); ++n)
            probeBytes(s.bytes.substr(0, n));
    }
}

TEST(TrackMetaRobustness, EveryByteCorrupted)
{
    // Zero, one, the signed-char edges 0x7f/0x80 and the top values; each byte is replaced in turn
    // and then restored, so exactly one byte differs at a time.
    const unsigned char values[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    for (const Seed& s : seeds()) {
        std::string bytes = s.bytes;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char keep = bytes[i];
            for (unsigned char v : values) {
                bytes[i] = char(v);
                probeBytes(bytes);
            }
            bytes[i] = keep;
        }
    }
}

TEST(TrackMetaRobustness, RandomMutations)
{
    // A fixed seed makes the 1500 mutated inputs per seed the same on every run.
    std::mt19937 rng(7);
    for (const Seed& s : seeds()) {
        for (int round = 0; round < 1500; ++round) {
            std::string bytes = s.bytes;
            // Each edit overwrites a byte, erases up to 16 bytes, or inserts up to 16 copies of
            // one random byte.
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % bytes.size();
                switch (rng() % 3) {
                case 0: bytes[at] = char(rng()); break;
                case 1: bytes.erase(at, 1 + rng() % 16); break;
                default: bytes.insert(at, std::string(1 + rng() % 16, char(rng()))); break;
                }
                // Erasing can empty the string, and the next rng() % bytes.size() would then
                // divide by zero, so it is refilled.
                if (bytes.empty())
                    bytes = "ID3";
            }
            probeBytes(bytes);
        }
    }
}

// Sizes that claim far more than the file holds, or far more than the budget:
// real (sparse) files, read through a counting device.
TEST(TrackMetaRobustness, HostileSizesStayWithinBudget)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        std::string head;
        // resize fills the file past head with zeros; 0 keeps just the head.
        qint64 fileSize; // sparse zeros after head up to this size (0 = head only)
        const char* artist = "";
    };
    std::string manyPaddings = "fLaC"s + flacBlock(0, false, std::string(34, '\x11'));
    for (int i = 0; i < 40; ++i)
        manyPaddings += flacBlock(1, false, std::string(16, '\0'));
    std::string deep = box("ilst", ilstItem("\xa9" "ART", "Deep"));
    for (int i = 0; i < 200; ++i)
        deep = be32(0) + "udta" + deep;
    // A tag exactly at the budget is still read ("Fit"), and one byte more is refused. The FLAC
    // comment block is the 42nd, after 40 paddings, so the 32-block walk never reaches it. deep
    // nests 200 udta boxes whose size 0 means they run to the end.
    const Case cases[] = {
        {"id3_frame_size_4gib", id3Header(3, 200) + "TPE1" + be32(0xffffffffu) + "\0\0\x03X"s, 0},
        {"id3_ext_header_past_body", id3Header(4, 200, 0x40) + synchsafe(0x0fffffff), 0},
        {"id3_tag_2mib_in_large_file", id3Header(3, kTagBudget) + id3Text(3, "TPE1", 3, "Fit"), 40 * kMiB, "Fit"},
        {"id3_tag_above_2mib", id3Header(3, kTagBudget + 1), 40 * kMiB},
        {"flac_comment_block_16mib", "fLaC"s + flacBlock(0, false, std::string(34, '\x11')) + "\x84\xff\xff\xff"s
                                         + le32(4) + "test" + le32(0xffffffffu), 20 * kMiB},
        {"flac_vendor_length_4gib", "fLaC"s + flacBlock(4, true, le32(0xffffffffu) + le32(1) + le32(8) + "ARTIST=X"), 0},
        {"flac_block_past_end", "fLaC"s + "\x06\xff\xff\xff"s, 0},
        // The walk stops after 32 blocks.
        {"flac_more_than_32_blocks", manyPaddings + flacBlock(4, true, vorbisComments({"ARTIST=Late"})), 0},
        {"mp4_64bit_size_past_file", box("ftyp", "M4A " + be32(0)) + be32(1) + "mdat" + be64(1ull << 62), 30 * kMiB},
        {"mp4_item_of_5mib", box("ftyp", "M4A " + be32(0)) + be32(8 + 8 + 5 * kMiB) + "moov" + be32(8 + 5 * kMiB) + "ilst"
                                 + be32(5 * kMiB) + "\xa9" "ART" + be32(5 * kMiB - 8) + "data", 12 * kMiB},
        {"mp4_nested_to_end_boxes", box("ftyp", "M4A " + be32(0)) + be32(0) + "moov" + deep, 0},
        // A 4 MiB comment packet: only its first 2 MiB are read.
        {"ogg_comment_packet_4mib", oggVorbisFile(oggFillers(60)), 0, "Fit"},
        // Pages of a stream that is not audio, more than the walk visits, before the audio's comments.
        {"ogg_many_foreign_pages", oggForeignPages(3000), 0},
        {"mp4_size_below_header", box("ftyp", "M4A " + be32(0)) + be32(3) + "moov" + std::string(64, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(c.head.data(), qint64(c.head.size()));
        if (c.fileSize > 0) {
            ASSERT_TRUE(f.resize(c.fileSize));
        }
        ASSERT_TRUE(f.seek(0));
        CountingDevice counted(f);
        ASSERT_TRUE(counted.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        EXPECT_EQ(probeTrackCredits(counted).artist, c.artist);
        // The count must stay within budget plus slack whatever the file claims, for example a 4
        // GiB frame size or a 2^62-byte box.
        EXPECT_LE(counted.total(), kTagBudget + kHeaderSlack);
    }
}
