/*
 * Builds raw byte strings for test files. Fixed-width integer encoders feed ID3v2 and ID3v1 tags,
 * FLAC metadata blocks, Ogg pages, MP4 boxes and a PCM WAV. The file builders nest these pieces,
 * each wrapping what it is given in its own length-prefixed header. Ogg output goes through
 * oggPages, which splits packets into 255-byte lacing segments and stamps each page with its CRC;
 * fixOggChecksums redoes only that CRC after a caller edits bytes. frameBytes supplies the filler
 * placed after the metadata in FLAC, Ogg and MP4 files, and no function keeps state between calls.
 */
#include "tag_bytes.h"

#include <algorithm>
#include <cstdint>

namespace tags {

// Big-endian, high byte first; only the low 16 bits of v are kept.
std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }

std::string be32(unsigned long v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string be64(unsigned long long v) { return be32((unsigned long)(v >> 32)) + be32((unsigned long)(v & 0xffffffffu)); }

std::string le32(unsigned long v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Seven bits per byte with the top bit clear, so 200 becomes 00 00 01 48; bits of v above the 28th
// are dropped.
std::string synchsafe(unsigned long v)
{
    return {char((v >> 21) & 0x7f), char((v >> 14) & 0x7f), char((v >> 7) & 0x7f), char(v & 0x7f)};
}

namespace {

// Decodes by the lead byte's high bits and adds each continuation byte's low six bits; a sequence
// cut off at the end of s is decoded from the bytes present. Code points from 0x10000 up become a
// surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
std::u16string toUtf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1f; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0f; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n && i + k < s.size(); ++k)
            cp = (cp << 6) | (s[i + k] & 0x3f);
        // Advances by the full sequence length even when it was truncated, which ends the loop.
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xd800 + (cp >> 10));
            out += char16_t(0xdc00 + (cp & 0x3ff));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

} // namespace

std::string utf16le(const std::string& utf8)
{
    std::string out;
    for (char16_t u : toUtf16(utf8))
        out += {char(u & 0xff), char(u >> 8)};
    return out;
}

std::string utf16be(const std::string& utf8)
{
    std::string out;
    for (char16_t u : toUtf16(utf8))
        out += {char(u >> 8), char(u & 0xff)};
    return out;
}

// Version 2 uses a three-byte size and no flag bytes; version 3 a plain 32-bit size; any other
// version a synchsafe size. Both of the latter are followed by two zero flag bytes.
std::string id3Frame(int version, const std::string& id, const std::string& payload)
{
    if (version == 2) {
        const size_t n = payload.size();
        return id + std::string{char(n >> 16), char(n >> 8), char(n)} + payload;
    }
    const std::string size = version == 3 ? be32(payload.size()) : synchsafe(payload.size());
    return id + size + std::string(2, '\0') + payload;
}

std::string id3Text(int version, const std::string& id, int encoding, const std::string& bytes)
{
    return id3Frame(version, id, std::string(1, char(encoding)) + bytes);
}

// The size field is written synchsafe and counts the bytes after this 10-byte header; the revision
// byte is zero.
std::string id3Header(int version, unsigned long size, int flags)
{
    return std::string("ID3") + char(version) + '\0' + char(flags) + synchsafe(size);
}

std::string id3Tag(int version, const std::string& frames, int flags, const std::string& ext, size_t padding)
{
    // The header's size covers the extended header, the frames and the padding alike.
    const std::string body = ext + frames + std::string(padding, '\0');
    return id3Header(version, body.size(), flags) + body;
}

// The title field at bytes 3 to 32 stays zero; the artist goes in at byte 33, cut to 30 bytes,
// with the rest zero-filled.
std::string id3v1(const std::string& artist)
{
    std::string t(128, '\0');
    t.replace(0, 3, "TAG");
    t.replace(33, std::min<size_t>(artist.size(), 30), artist.substr(0, 30));
    return t;
}

// The first byte carries the last-block flag in its high bit and the type below it; the length is
// 24-bit big-endian.
std::string flacBlock(int type, bool last, const std::string& body)
{
    const size_t n = body.size();
    return std::string{char((last ? 0x80 : 0) | type), char(n >> 16), char(n >> 8), char(n)} + body;
}

// All lengths and the comment count are little-endian; no framing byte is added here,
// oggVorbisFile appends it.
std::string vorbisComments(const std::vector<std::string>& comments, const std::string& vendor)
{
    std::string b = le32(vendor.size()) + vendor + le32(comments.size());
    for (const std::string& c : comments)
        b += le32(c.size()) + c;
    return b;
}

// STREAMINFO's body is 34 filler bytes; extra blocks go between it and the comment block, which
// carries the last flag.
std::string flacFile(const std::vector<std::string>& comments, const std::string& extraBlocks)
{
    return "fLaC" + flacBlock(0, false, std::string(34, '\x11')) + extraBlocks
        + flacBlock(4, true, vorbisComments(comments)) + frameBytes();
}

namespace {

// Ogg page checksum: CRC-32 processed high bit first with polynomial 0x04c11db7, initial value
// zero and no final xor. Callers pass the page with its checksum field zeroed.
unsigned long oggCrc(const std::string& page)
{
    unsigned long crc = 0;
    for (unsigned char c : page) {
        crc ^= (unsigned long)c << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? ((crc << 1) ^ 0x04c11db7u) & 0xffffffffu : (crc << 1) & 0xffffffffu;
    }
    return crc;
}

// Layout: version 0, flags, a zero granule position, serial, sequence, a zero checksum at offset
// 22, the segment count, then lacing and body. The CRC is computed over that zeroed form, then
// written in; lacing must hold at most 255 entries since its count is one byte.
std::string oggPage(unsigned serial, unsigned sequence, int flags, const std::string& lacing, const std::string& body)
{
    std::string page = "OggS" + std::string(1, '\0') + char(flags) + std::string(8, '\0') + le32(serial) + le32(sequence)
        + le32(0) + char(lacing.size()) + lacing + body;
    const std::string crc = le32(oggCrc(page));
    page.replace(22, 4, crc);
    return page;
}

} // namespace

std::vector<std::string> oggPages(const std::vector<std::string>& packets, unsigned serial, int segmentsPerPage)
{
    std::vector<std::string> pages;
    std::string lacing, body;
    bool continued = false;
    // Flags describe the page being written: 0x01 when it continues a packet cut on the previous
    // page, 0x02 on the first page. nextContinues sets the flag for the following page.
    auto flush = [&](bool nextContinues) {
        const int flags = (continued ? 0x01 : 0) | (pages.empty() ? 0x02 : 0);
        pages.push_back(oggPage(serial, unsigned(pages.size()), flags, lacing, body));
        lacing.clear();
        body.clear();
        continued = nextContinues;
    };
    for (size_t p = 0; p < packets.size(); ++p) {
        const std::string& packet = packets[p];
        size_t at = 0;
        for (;;) {
            // A 600-byte packet laces as 255, 255, 90. A length that is a multiple of 255 ends
            // with a zero segment, which is what marks the packet's end; an empty packet is a
            // single zero segment.
            const size_t len = std::min<size_t>(255, packet.size() - at);
            // A full page is flushed before the next segment is added; at > 0 means the packet is
            // already split, so the next page is flagged as a continuation.
            if (int(lacing.size()) == segmentsPerPage)
                flush(at > 0);
            lacing += char(len);
            body += packet.substr(at, len);
            at += len;
            if (len < 255)
                break;
        }
        if (p == 0)
            flush(false); // the first packet alone on the first page
    }
    if (!lacing.empty())
        flush(false);
    // The stream's end is marked on its last page.
    std::string& last = pages.back();
    // Sets the end-of-stream flag 0x04 in the flags byte at offset 5. The checksum is then zeroed
    // and recomputed, since the old one covered the unflagged page.
    last[5] = char(last[5] | 0x04);
    last.replace(22, 4, le32(0));
    last.replace(22, 4, le32(oggCrc(last)));
    return pages;
}

std::string oggStream(const std::vector<std::string>& packets, unsigned serial, int segmentsPerPage)
{
    std::string out;
    for (const std::string& page : oggPages(packets, serial, segmentsPerPage))
        out += page;
    return out;
}

std::string vorbisIdent() { return "\x01vorbis" + le32(0) + std::string(1, '\2') + le32(44100) + std::string(12, '\0') + "\xb8\x01"; }

std::string opusHead() { return "OpusHead\x01\x02" + std::string(2, '\0') + le32(48000) + std::string(3, '\0'); }

std::string oggFlacHead()
{
    return "\x7f" "FLAC\x01" + std::string(1, '\0') + be16(1) + "fLaC" + flacBlock(0, false, std::string(34, '\x11'));
}

// Packets: identification, comment (type 3 with a trailing framing byte), setup (type 5) with 64
// filler bytes, then 300 filler bytes as audio, all on serial 1.
std::string oggVorbisFile(const std::vector<std::string>& comments, int segmentsPerPage)
{
    return oggStream({vorbisIdent(), "\x03vorbis" + vorbisComments(comments) + "\x01", "\x05vorbis" + frameBytes(64),
                      frameBytes(300)},
                     1, segmentsPerPage);
}

// OpusHead, then OpusTags with the comments, then 300 filler bytes as audio.
std::string oggOpusFile(const std::vector<std::string>& comments, int segmentsPerPage)
{
    return oggStream({opusHead(), "OpusTags" + vorbisComments(comments), frameBytes(300)}, 1, segmentsPerPage);
}

std::string oggFlacFile(const std::vector<std::string>& comments, const std::string& extraBlocks)
{
    std::vector<std::string> packets = {oggFlacHead()};
    // Each extra block is one packet of its own.
    for (size_t at = 0; at + 4 <= extraBlocks.size();) {
        const size_t len = (size_t((unsigned char)extraBlocks[at + 1]) << 16)
            | (size_t((unsigned char)extraBlocks[at + 2]) << 8) | size_t((unsigned char)extraBlocks[at + 3]);
        packets.push_back(extraBlocks.substr(at, 4 + len));
        at += 4 + len;
    }
    packets.push_back(flacBlock(4, true, vorbisComments(comments)));
    packets.push_back("\xff\xf8" + frameBytes(300));
    return oggStream(packets);
}

// A page's size is 27 header bytes plus its segment count plus the sum of its lacing values. The
// scan stops at the first page whose header or body runs past the end, and resumes after each
// page, so "OggS" inside a processed body is not taken for a page.
void fixOggChecksums(std::string& bytes)
{
    size_t at = bytes.find("OggS");
    while (at != std::string::npos && at + 27 <= bytes.size()) {
        const size_t segments = (unsigned char)bytes[at + 26];
        size_t size = 27 + segments;
        if (at + size > bytes.size())
            return;
        for (size_t s = 0; s < segments; ++s)
            size += (unsigned char)bytes[at + 27 + s];
        if (at + size > bytes.size())
            return;
        std::string page = bytes.substr(at, size);
        page.replace(22, 4, le32(0));
        bytes.replace(at + 22, 4, le32(oggCrc(page)));
        at = bytes.find("OggS", at + size);
    }
}

// The 32-bit size counts the 8-byte header too.
std::string box(const std::string& type, const std::string& payload) { return be32(payload.size() + 8) + type + payload; }

// A size field of 1 means a 64-bit size follows the type, counting the 16-byte header.
std::string box64(const std::string& type, const std::string& payload)
{
    return be32(1) + type + be64(payload.size() + 16) + payload;
}

// The data box holds type indicator 1 (UTF-8 text) and a zero locale before the text.
std::string ilstItem(const std::string& type, const std::string& utf8)
{
    return box(type, box("data", be32(1) + be32(0) + utf8));
}

// meta is a full box, hence 4 zero version and flag bytes before hdlr, whose handler type is
// "mdir"; mvhd is 100 zero bytes.
std::string m4aFile(const std::string& items, size_t mediaBytes)
{
    const std::string hdlr = box("hdlr", std::string(8, '\0') + "mdir" + "appl" + std::string(9, '\0'));
    const std::string meta = box("meta", std::string(4, '\0') + hdlr + box("ilst", items));
    return box("ftyp", "M4A " + be32(0) + "M4A isom") + box("moov", box("mvhd", std::string(100, '\0')) + box("udta", meta))
        + box("mdat", frameBytes(mediaBytes));
}

std::string wavFile(double seconds, int rate)
{
    auto le16 = [](unsigned v) { return std::string{char(v), char(v >> 8)}; };
    // 1.5 s at 8000 Hz gives 12000 frames, 24000 data bytes and a RIFF size of 24036; fractional
    // frames are truncated.
    const unsigned long data = (unsigned long)(seconds * rate) * 2;
    return "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2)
        + le16(2) + le16(16) + "data" + le32(data) + std::string(data, '\0');
}

// (i * 37 + 11) & 0x7f keeps every byte below 0x80; the sequence starts 11, 48, 85, 122, 31.
std::string frameBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 37 + 11) & 0x7f); // no "TAG" at the end, no high bytes
    return s;
}

} // namespace tags
