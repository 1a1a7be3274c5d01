#include "tag_bytes.h"

#include <cstdint>

namespace tags {

std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }

std::string be32(unsigned long v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string be64(unsigned long long v) { return be32((unsigned long)(v >> 32)) + be32((unsigned long)(v & 0xffffffffu)); }

std::string le32(unsigned long v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string synchsafe(unsigned long v)
{
    return {char((v >> 21) & 0x7f), char((v >> 14) & 0x7f), char((v >> 7) & 0x7f), char(v & 0x7f)};
}

namespace {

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

std::string id3Header(int version, unsigned long size, int flags)
{
    return std::string("ID3") + char(version) + '\0' + char(flags) + synchsafe(size);
}

std::string id3Tag(int version, const std::string& frames, int flags, const std::string& ext, size_t padding)
{
    const std::string body = ext + frames + std::string(padding, '\0');
    return id3Header(version, body.size(), flags) + body;
}

std::string id3v1(const std::string& artist)
{
    std::string t(128, '\0');
    t.replace(0, 3, "TAG");
    t.replace(33, std::min<size_t>(artist.size(), 30), artist.substr(0, 30));
    return t;
}

std::string flacBlock(int type, bool last, const std::string& body)
{
    const size_t n = body.size();
    return std::string{char((last ? 0x80 : 0) | type), char(n >> 16), char(n >> 8), char(n)} + body;
}

std::string vorbisComments(const std::vector<std::string>& comments, const std::string& vendor)
{
    std::string b = le32(vendor.size()) + vendor + le32(comments.size());
    for (const std::string& c : comments)
        b += le32(c.size()) + c;
    return b;
}

std::string flacFile(const std::vector<std::string>& comments, const std::string& extraBlocks)
{
    return "fLaC" + flacBlock(0, false, std::string(34, '\x11')) + extraBlocks
        + flacBlock(4, true, vorbisComments(comments)) + frameBytes();
}

std::string box(const std::string& type, const std::string& payload) { return be32(payload.size() + 8) + type + payload; }

std::string box64(const std::string& type, const std::string& payload)
{
    return be32(1) + type + be64(payload.size() + 16) + payload;
}

std::string ilstItem(const std::string& type, const std::string& utf8)
{
    return box(type, box("data", be32(1) + be32(0) + utf8));
}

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
    const unsigned long data = (unsigned long)(seconds * rate) * 2;
    return "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2)
        + le16(2) + le16(16) + "data" + le32(data) + std::string(data, '\0');
}

std::string frameBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 37 + 11) & 0x7f); // no "TAG" at the end, no high bytes
    return s;
}

} // namespace tags
