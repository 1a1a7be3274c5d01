/*
 * Reads who performed and who wrote a track from its tag data. It picks a reader by the leading
 * magic bytes: ID3v2, native FLAC, MP4 or Ogg. When no artist was found it falls back to the
 * 128-byte ID3v1 trailer. Every reader writes into one shared TrackCredits through fill(), so the
 * first non-empty value for a field wins and later sources never overwrite it. Readers seek with
 * readAt, check each length against the bytes actually read or the device size, and cap any one
 * in-memory block at kMaxTagBytes. The path overload opens the file by its native bytes and hands
 * the QFile to the device overload.
 */
#include "library/track_meta.h"

#include "library/native_names.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Upper bound of any one block of tag data read into memory.
constexpr qint64 kMaxTagBytes = 2 * 1024 * 1024;
// Bounds the metadata blocks visited in a native FLAC file and the header packets read from an Ogg
// FLAC stream.
constexpr int kMaxFlacBlocks = 32;
// Vorbis comment entries longer than this are stepped over without being decoded.
constexpr qint64 kMaxVorbisComment = 65536;
// Nesting limit of the MP4 box walk; a deeper box ends its branch with no result.
constexpr int kMaxMp4Depth = 8;
// Pages of other streams are skipped by seeking; this bounds the seeks.
constexpr int kMaxOggPages = 1024;
// Fixed Ogg page header length before the lacing table; the segment count is its last byte, at
// offset 26.
constexpr qint64 kOggPageHeader = 27;

using Bytes = QByteArray;

// Unsigned read of one byte with no bounds check, so every caller keeps i inside b.
quint8 byteAt(const Bytes& b, qint64 i) { return quint8(b[qsizetype(i)]); }

// Big-endian 32-bit value from four bytes at i, e.g. 00 00 01 02 gives 258.
quint32 be32(const Bytes& b, qint64 i)
{
    return (quint32(byteAt(b, i)) << 24) | (quint32(byteAt(b, i + 1)) << 16) | (quint32(byteAt(b, i + 2)) << 8)
        | quint32(byteAt(b, i + 3));
}

// Big-endian 24-bit value, the width of ID3v2.2 frame sizes and FLAC block lengths.
quint32 be24(const Bytes& b, qint64 i)
{
    return (quint32(byteAt(b, i)) << 16) | (quint32(byteAt(b, i + 1)) << 8) | quint32(byteAt(b, i + 2));
}

// Little-endian 32-bit value, the byte order of Vorbis comment lengths and Ogg page fields.
quint32 le32(const Bytes& b, qint64 i)
{
    return quint32(byteAt(b, i)) | (quint32(byteAt(b, i + 1)) << 8) | (quint32(byteAt(b, i + 2)) << 16)
        | (quint32(byteAt(b, i + 3)) << 24);
}

// ID3v2 synchsafe integer: seven bits per byte with the high bit dropped, so 00 00 02 01 gives
// 2*128+1 = 257.
quint32 synchsafe32(const Bytes& b, qint64 i)
{
    return (quint32(byteAt(b, i) & 0x7f) << 21) | (quint32(byteAt(b, i + 1) & 0x7f) << 14)
        | (quint32(byteAt(b, i + 2) & 0x7f) << 7) | quint32(byteAt(b, i + 3) & 0x7f);
}

// Empty for a negative position, a non-positive count or a failed seek; otherwise up to n bytes,
// fewer near the end of the device.
Bytes readAt(QIODevice& dev, qint64 pos, qint64 n)
{
    if (pos < 0 || n <= 0 || !dev.seek(pos))
        return {};
    return dev.read(n);
}

QString clean(QString s)
{
    // NULs become spaces before trimming, so trailing NUL padding disappears and embedded NULs
    // separate words.
    s.replace(QChar(u'\0'), QChar(u' '));
    return s.trimmed();
}

void fill(QString& field, const QString& value)
{
    // Sets only an empty field, which is what makes the first source to supply a value win.
    if (field.isEmpty() && !value.isEmpty())
        field = value;
}

bool hasHighByte(const Bytes& b)
{
    for (char c : b) {
        if (quint8(c) >= 0x80)
            return true;
    }
    return false;
}

// Legacy single-byte text: Chinese tag writers used the system code page.
QString decodeLegacy(const Bytes& b)
{
    if (b.isEmpty())
        return {};
    // Pure ASCII reads the same in every candidate encoding, so Latin-1 is used without a decoder.
    if (!hasHighByte(b))
        return clean(QString::fromLatin1(b));
    QStringDecoder gbk("GBK");
    // When no GBK decoder is available, the bytes are read as UTF-8 instead.
    if (gbk.isValid())
        return clean(gbk.decode(b));
    return clean(QString::fromUtf8(b));
}

QString decodeUtf16(Bytes b, bool bigEndianDefault)
{
    // A byte-order mark overrides bigEndianDefault and is removed before decoding.
    bool big = bigEndianDefault;
    if (b.size() >= 2 && quint8(b[0]) == 0xff && quint8(b[1]) == 0xfe) {
        big = false;
        b.remove(0, 2);
    } else if (b.size() >= 2 && quint8(b[0]) == 0xfe && quint8(b[1]) == 0xff) {
        big = true;
        b.remove(0, 2);
    }
    // An odd trailing byte cannot form a code unit and is dropped.
    if (b.size() % 2)
        b.chop(1);
    if (b.isEmpty())
        return {};
    QString s(b.size() / 2, Qt::Uninitialized);
    QChar* out = s.data();
    for (qsizetype i = 0; i < b.size(); i += 2) {
        const quint8 a = quint8(b[i]);
        const quint8 c = quint8(b[i + 1]);
        // Bytes 00 41 give 'A' when big-endian, and U+4100 otherwise.
        out[i / 2] = QChar(char16_t(big ? (a << 8) | c : (c << 8) | a));
    }
    // Half a surrogate pair is not text: it would travel into library.json.
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A high surrogate followed by a low one is kept and both are skipped; every other
        // surrogate unit becomes U+FFFD.
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (s.at(i).isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return clean(s);
}

// Text after the encoding byte of an ID3v2 frame.
QString decodeId3Text(int encoding, Bytes text)
{
    // Encodings 1 and 2 are UTF-16 (2 defaults to big-endian) and end with a two-byte terminator;
    // the others end with single NULs.
    if (encoding == 1 || encoding == 2) {
        // Zero units counted in pairs from the start, so "r\0" + "\0\0" keeps its 'r'.
        if (text.size() % 2)
            text.chop(1);
        while (text.size() >= 2 && text[text.size() - 1] == 0 && text[text.size() - 2] == 0)
            text.chop(2);
        return decodeUtf16(text, encoding == 2);
    }
    while (!text.isEmpty() && text[text.size() - 1] == 0)
        text.chop(1);
    // Encoding 3 is UTF-8; any other value, including 0, goes through decodeLegacy.
    if (encoding == 3)
        return clean(QString::fromUtf8(text));
    return decodeLegacy(text);
}

// A TXXX payload is description, terminator, value; the description chooses the field by
// substring, in English or Chinese.
void applyUserText(TrackCredits& c, int encoding, const Bytes& payload)
{
    qsizetype split = -1;
    qsizetype valueStart = -1;
    if (encoding == 1 || encoding == 2) {
        // The terminator is searched pair by pair, so a zero byte inside a character is not taken
        // for the end, e.g. "A\0" "\0\0" splits at 2.
        for (qsizetype i = 0; i + 1 < payload.size(); i += 2) {
            if (payload[i] == 0 && payload[i + 1] == 0) {
                split = i;
                valueStart = i + 2;
                break;
            }
        }
    } else {
        // With no NUL, indexOf gives -1 and the split check below returns.
        split = payload.indexOf('\0');
        valueStart = split + 1;
    }
    if (split < 0)
        return;
    const QString desc = decodeId3Text(encoding, payload.left(split)).trimmed().toLower();
    const QString value = decodeId3Text(encoding, payload.mid(valueStart)).trimmed();
    if (value.isEmpty())
        return;
    // Order matters: "编曲" contains "曲", so the arranger test must come before the composer test; a
    // description matching several terms takes the first.
    if (desc.contains(u"arrang") || desc.contains(u"编曲"))
        fill(c.arranger, value);
    else if (desc.contains(u"lyric") || desc.contains(u"词"))
        fill(c.lyricist, value);
    else if (desc.contains(u"compos") || desc.contains(u"曲"))
        fill(c.composer, value);
}

void readId3v2(QIODevice& dev, TrackCredits& c)
{
    const Bytes header = readAt(dev, 0, 10);
    // Only a tag at offset 0 is read; the 10-byte header carries version, flags and size.
    if (header.size() < 10 || !header.startsWith("ID3"))
        return;
    const int version = byteAt(header, 3);
    if (version < 2 || version > 4)
        return;
    // The size excludes the 10-byte header; a zero or over-cap size skips the whole tag.
    const qint64 tagSize = synchsafe32(header, 6);
    if (tagSize < 1 || tagSize > kMaxTagBytes)
        return;
    // Continues at offset 10, where the header read left the device.
    const Bytes body = dev.read(tagSize);
    const qint64 n = body.size();

    qint64 pos = 0;
    // Flag 0x40 marks an extended header: v2.4 stores a synchsafe size that includes itself, v2.3
    // a plain size without its own 4 bytes, hence the +4. The max keeps frames from starting
    // inside it.
    if ((byteAt(header, 5) & 0x40) && n > 3 && version >= 3) {
        if (version == 4)
            pos = synchsafe32(body, 0);
        else
            pos = qint64(be32(body, 0)) + 4;
        pos = std::max<qint64>(pos, 4);
    }

    // v2.2 frame headers are 6 bytes (3-char id, 24-bit size); v2.3 and v2.4 use 10, whose 2 flag
    // bytes are not read.
    const qint64 headerLen = version == 2 ? 6 : 10;
    while (pos + 10 <= n) {
        // A zero byte where an id should start marks padding, which fills the rest of the tag.
        if (byteAt(body, pos) == 0)
            break; // padding
        QByteArray id;
        qint64 size;
        if (version == 2) {
            id = body.mid(pos, 3);
            size = be24(body, pos + 3);
        } else {
            id = body.mid(pos, 4);
            // v2.3 frame sizes are plain big-endian, v2.4 sizes synchsafe.
            size = version == 3 ? qint64(be32(body, pos + 4)) : qint64(synchsafe32(body, pos + 4));
        }
        const qint64 start = pos + headerLen;
        // A frame claiming more than the body holds ends the walk, since no later offset can be
        // trusted.
        if (size > n - start)
            break;
        pos = start + size;
        // pos already points past the frame, so an empty frame is stepped over.
        if (size < 1)
            continue;

        // The first payload byte is the text encoding, the rest the text.
        const int encoding = byteAt(body, start);
        const Bytes payload = body.mid(start + 1, size - 1);
        QString* field = nullptr;
        // Three-character v2.2 ids sit beside four-character ones; TOLY also feeds the lyricist.
        if (id == "TPE1" || id == "TP1")
            field = &c.artist;
        else if (id == "TCOM" || id == "TCM")
            field = &c.composer;
        else if (id == "TEXT" || id == "TXT" || id == "TOLY")
            field = &c.lyricist;
        else if (id == "TPE4" || id == "TP4")
            field = &c.arranger;
        else if (id == "TXXX" || id == "TXX")
            applyUserText(c, encoding, payload);
        // A repeated frame, or a field TXXX already filled, is not decoded again.
        if (field && field->isEmpty())
            fill(*field, decodeId3Text(encoding, payload));
    }
}

void applyVorbisComment(TrackCredits& c, const QString& text)
{
    const qsizetype eq = text.indexOf(u'=');
    // A missing '=' (-1) or an empty key (0) makes the entry ignored.
    if (eq <= 0)
        return;
    // Keys compare case-insensitively by upper-casing.
    const QString key = text.left(eq).trimmed().toUpper();
    const QString value = clean(text.mid(eq + 1));
    if (value.isEmpty())
        return;
    if (key == u"ARTIST" || key == u"PERFORMER")
        fill(c.artist, value);
    else if (key == u"COMPOSER")
        fill(c.composer, value);
    else if (key == u"LYRICIST" || key == u"WRITER")
        fill(c.lyricist, value);
    else if (key == u"ARRANGER")
        fill(c.arranger, value);
}

void parseVorbisComments(const Bytes& b, TrackCredits& c)
{
    // Layout: LE vendor length, vendor string, LE comment count, then each comment as LE length
    // plus UTF-8 text.
    const qint64 n = b.size();
    if (n < 8)
        return;
    // A vendor length of 13 puts the count at offset 17.
    qint64 pos = 4 + qint64(le32(b, 0));
    if (pos + 4 > n)
        return;
    const quint32 count = le32(b, pos);
    pos += 4;
    // The count is not trusted; the loop also stops once fewer than 4 bytes remain.
    for (quint32 i = 0; i < count && pos + 4 <= n; ++i) {
        const qint64 len = le32(b, pos);
        pos += 4;
        // An entry running past the buffer ends the parse, keeping what was already applied.
        if (len > n - pos)
            return;
        // Longer ones are embedded pictures, never credits; what follows them still counts.
        if (len <= kMaxVorbisComment)
            applyVorbisComment(c, QString::fromUtf8(b.constData() + pos, qsizetype(len)));
        pos += len;
    }
}

void readFlac(QIODevice& dev, TrackCredits& c)
{
    if (readAt(dev, 0, 4) != "fLaC")
        return;
    const qint64 fileSize = dev.size();
    qint64 pos = 4;
    for (int i = 0; i < kMaxFlacBlocks; ++i) {
        const Bytes h = readAt(dev, pos, 4);
        if (h.size() < 4)
            return;
        // The high bit marks the last metadata block, the low seven bits give its type, and the
        // next three bytes its length.
        const bool last = byteAt(h, 0) & 0x80;
        const int type = byteAt(h, 0) & 0x7f;
        const qint64 len = be24(h, 1);
        pos += 4;
        // Lengths are checked against the device size, so a truncated file ends the walk.
        if (len > fileSize - pos)
            return; // short body
        // Type 4 is the Vorbis comment block; only the first one is read, and the walk ends there.
        if (type == 4) {
            // Comments past the first 2 MiB are treated as running past the block.
            parseVorbisComments(readAt(dev, pos, std::min(len, kMaxTagBytes)), c);
            return;
        }
        pos += len;
        if (last)
            return;
    }
}

// Ogg: the comment packet of the first Vorbis, Opus or FLAC stream. No CRC check:
// a damaged page gives damaged text at worst, and every length is bounds-checked.
enum class OggCodec { None, Vorbis, Opus, Flac };

OggCodec oggCodecOf(const Bytes& firstPacket)
{
    // Each check is the magic at the start of a stream's identification packet; anything else is
    // not a stream carrying these comments.
    if (firstPacket.startsWith("\x01vorbis"))
        return OggCodec::Vorbis;
    if (firstPacket.startsWith("OpusHead"))
        return OggCodec::Opus;
    if (firstPacket.startsWith("\x7f" "FLAC"))
        return OggCodec::Flac;
    return OggCodec::None;
}

// Takes one packet of the chosen stream (possibly cut short by damage or the
// read budget); true once the comments were read or cannot follow any more.
bool takeOggPacket(OggCodec codec, int index, const Bytes& p, TrackCredits& c)
{
    if (codec == OggCodec::Flac) {
        // The first Ogg FLAC packet is the mapping header with STREAMINFO and never holds
        // comments.
        if (index == 0)
            return false;
        // Each later header packet is one metadata block.
        if (p.isEmpty() || index > kMaxFlacBlocks)
            return true;
        const bool last = byteAt(p, 0) & 0x80;
        if ((byteAt(p, 0) & 0x7f) == 4) {
            // The block length from its header is clipped to the packet's size; a packet under 4
            // bytes gives length zero.
            const qint64 len = p.size() >= 4 ? qint64(be24(p, 1)) : 0;
            parseVorbisComments(p.mid(4, qsizetype(std::min<qint64>(len, p.size()))), c);
            return true;
        }
        // Any other block ends the search only when flagged last.
        return last;
    }
    // For Vorbis and Opus, packet 1 is the comment header, and the search ends there whatever it
    // holds.
    if (index == 0)
        return false;
    const char* magic = codec == OggCodec::Vorbis ? "\x03vorbis" : "OpusTags";
    const qsizetype skip = qsizetype(std::strlen(magic));
    if (p.startsWith(magic))
        parseVorbisComments(p.mid(skip), c);
    return true;
}

// Walks pages from offset 0 and locks onto the first stream whose identification packet is
// recognised. It rebuilds that stream's packets from lacing values and passes each to
// takeOggPacket until it returns true.
void readOgg(QIODevice& dev, TrackCredits& c)
{
    qint64 budget = kMaxTagBytes; // every byte read counts, headers included
    qint64 pos = 0;
    OggCodec codec = OggCodec::None;
    quint32 serial = 0;
    quint32 nextSequence = 0;
    Bytes packet;
    bool inPacket = false; // a packet of the stream continues on its next page
    bool skipping = false; // the rest of a packet whose start was lost
    int index = 0;

    auto finishPacket = [&]() {
        // index counts packets of the chosen stream only, so takeOggPacket sees 0 for the
        // identification packet.
        const bool done = takeOggPacket(codec, index++, packet, c);
        packet.clear();
        inPacket = false;
        return done;
    };
    // Whatever part of a packet is at hand when the walk must end still counts.
    auto giveUp = [&]() {
        if (inPacket)
            finishPacket();
    };

    for (int page = 0; page < kMaxOggPages; ++page) {
        // Stops once the budget cannot cover a header plus a full 255-entry lacing table.
        if (budget < kOggPageHeader + 255)
            return giveUp();
        const Bytes h = readAt(dev, pos, kOggPageHeader);
        // Byte 4 is the stream structure version; only 0 is accepted.
        if (h.size() < kOggPageHeader || !h.startsWith("OggS") || byteAt(h, 4) != 0)
            return giveUp();
        const int flags = byteAt(h, 5);
        const quint32 pageSerial = le32(h, 14);
        const quint32 sequence = le32(h, 18);
        const int segments = byteAt(h, 26);
        const Bytes lacing = dev.read(segments);
        budget -= h.size() + lacing.size();
        if (lacing.size() < segments)
            return giveUp();
        qint64 bodySize = 0;
        // The body size is the sum of the lacing values, at most 255*255 bytes.
        for (char l : lacing)
            bodySize += quint8(l);
        const qint64 body = pos + kOggPageHeader + segments;
        // pos moves to the next page whether or not this body is read, which is how other streams
        // are skipped.
        pos = body + bodySize;

        if (codec == OggCodec::None) {
            // Every stream begins before any data: a page that begins none ends the search.
            if (!(flags & 0x02))
                return;
            // Eight bytes are enough to tell every magic apart, "OpusHead" being the longest.
            codec = oggCodecOf(readAt(dev, body, std::min<qint64>(bodySize, 8)));
            budget -= std::min<qint64>(bodySize, 8);
            if (codec == OggCodec::None)
                continue; // video, a skeleton or another codec
            serial = pageSerial;
            // The first page of the chosen stream sets the expected sequence.
            nextSequence = sequence;
        }
        // Pages of other interleaved streams are skipped.
        if (pageSerial != serial)
            continue;
        if (sequence != nextSequence) {
            // A page went missing: the packet it carried a part of is cut there.
            if (inPacket && finishPacket())
                return;
            skipping = inPacket = false;
        }
        nextSequence = sequence + 1;

        // The body read is capped by what is left of the budget; a short read marks the page as
        // cut.
        const qint64 want = std::min(bodySize, budget);
        const Bytes data = readAt(dev, body, want);
        budget -= data.size();
        const bool cut = data.size() < bodySize;
        // Flag 0x01 marks a page that continues a packet from the previous page.
        if (flags & 0x01) {
            // The page continues a packet; without one in hand its start was lost.
            if (!inPacket)
                skipping = true;
        } else if (inPacket) {
            // A fresh page while a packet is in hand means that packet ended on the previous
            // page's edge.
            if (finishPacket())
                return;
        }
        qint64 at = 0;
        for (int s = 0; s < segments; ++s) {
            const qint64 len = quint8(lacing[s]);
            // have is the part of this segment actually read, clamped to zero once the data ran
            // short.
            const qint64 have = std::max<qint64>(0, std::min(len, data.size() - at));
            if (!skipping) {
                packet.append(data.constData() + at, qsizetype(have));
                inPacket = true;
            }
            at += len;
            // A short segment means the data ran out, so the rest of this page is unusable.
            if (have < len)
                break;
            // A lacing value under 255 ends a packet, so lacing 255, 255, 10 is one 520-byte
            // packet; when skipping, it instead ends the lost packet and collection resumes.
            if (len < 255) {
                if (skipping)
                    skipping = false;
                else if (finishPacket())
                    return;
            }
        }
        if (cut)
            return giveUp();
        if (flags & 0x04)
            return giveUp(); // the stream's last page
    }
    // The page limit was reached.
    giveUp();
}

// Items are boxes named by type: ©ART or aART give the artist, ©wrt the composer. Within an item,
// the first "data" child longer than 16 bytes supplies UTF-8 text.
void parseIlst(QIODevice& dev, qint64 begin, qint64 end, TrackCredits& c)
{
    qint64 pos = begin;
    while (end - pos >= 8) {
        const Bytes h = readAt(dev, pos, 8);
        if (h.size() < 8)
            return;
        const qint64 size = be32(h, 0);
        // A size under 8 cannot hold its own header and would stop pos from advancing.
        if (size < 8 || size > end - pos)
            return;
        const Bytes type = h.mid(4, 4);
        QString* field = nullptr;
        if (type == "\xa9" "ART" || type == "aART")
            field = &c.artist;
        else if (type == "\xa9wrt")
            field = &c.composer;
        // Items are read only for fields still empty, and only up to kMaxTagBytes.
        if (field && field->isEmpty() && size <= kMaxTagBytes) {
            const Bytes item = readAt(dev, pos + 8, size - 8);
            qint64 sub = 0;
            const qint64 n = item.size();
            while (n - sub >= 8) {
                const qint64 subSize = be32(item, sub);
                if (subSize < 8 || subSize > n - sub)
                    break;
                // A data box has its 8-byte header plus 4 bytes of type and 4 of locale, so the
                // text starts 16 bytes in.
                if (item.mid(sub + 4, 4) == "data" && subSize > 16) {
                    fill(*field, clean(QString::fromUtf8(item.mid(sub + 16, subSize - 16))));
                    break;
                }
                sub += subSize;
            }
        }
        pos += size;
    }
}

// True when credits were found, which ends the whole walk.
bool walkMp4(QIODevice& dev, qint64 begin, qint64 end, int depth, TrackCredits& c)
{
    // Deeper nesting ends this branch as if nothing was found.
    if (depth > kMaxMp4Depth)
        return false;
    qint64 pos = begin;
    while (end - pos >= 8) {
        const Bytes h = readAt(dev, pos, 8);
        if (h.size() < 8)
            return false;
        qint64 size = be32(h, 0);
        qint64 headerLen = 8;
        // Size 1 means a 64-bit size follows the type, making the header 16 bytes.
        if (size == 1) {
            const Bytes large = readAt(dev, pos + 8, 8);
            if (large.size() < 8)
                return false;
            const quint64 big = (quint64(be32(large, 0)) << 32) | be32(large, 4);
            if (big > quint64(end - pos))
                return false;
            size = qint64(big);
            headerLen = 16;
        } else if (size == 0) {
            // Size 0 means the box runs to the end of the enclosing range.
            size = end - pos;
        }
        if (size < headerLen || size > end - pos)
            return false;
        const Bytes type = h.mid(4, 4);
        const qint64 payload = pos + headerLen;
        const qint64 boxEnd = pos + size;
        // Only the containers on the path to the item list are entered; every other box is skipped
        // by its size.
        if (type == "moov" || type == "udta") {
            if (walkMp4(dev, payload, boxEnd, depth + 1, c))
                return true;
        } else if (type == "meta") {
            // A meta box has 4 bytes of version and flags before its children.
            if (payload + 4 <= boxEnd && walkMp4(dev, payload + 4, boxEnd, depth + 1, c))
                return true;
        } else if (type == "ilst") {
            parseIlst(dev, payload, boxEnd, c);
            // When the item list yields neither artist nor composer, false lets the enclosing
            // levels go on to later boxes.
            return !c.artist.isEmpty() || !c.composer.isEmpty();
        }
        pos = boxEnd;
    }
    return false;
}

void readMp4(QIODevice& dev, TrackCredits& c)
{
    const qint64 size = dev.size();
    // Files under 16 bytes are not walked.
    if (size < 16)
        return;
    walkMp4(dev, 0, size, 0, c);
}

void readId3v1(QIODevice& dev, TrackCredits& c)
{
    const qint64 size = dev.size();
    if (size < 128)
        return;
    const Bytes t = readAt(dev, size - 128, 128);
    // The ID3v1 artist is 30 bytes at offset 33 of the trailer, decoded as legacy text with its
    // NUL padding cleaned.
    if (t.size() == 128 && t.startsWith("TAG"))
        fill(c.artist, decodeLegacy(t.mid(33, 30)));
}

} // namespace

QString TrackCredits::display() const
{
    // Lyricist, composer and arranger get Chinese prefixes; the artist is added last only when it
    // differs from all three. For example, lyricist A, composer B and artist B give "词A · 曲B".
    QStringList parts;
    if (!lyricist.isEmpty())
        parts << QStringLiteral("词%1").arg(lyricist);
    if (!composer.isEmpty())
        parts << QStringLiteral("曲%1").arg(composer);
    if (!arranger.isEmpty())
        parts << QStringLiteral("编曲%1").arg(arranger);
    if (!artist.isEmpty() && artist != lyricist && artist != composer && artist != arranger)
        parts << artist;
    return parts.join(QStringLiteral(" · "));
}

QString TrackCredits::searchText() const
{
    // Empty fields still leave their separating spaces.
    return (artist + u' ' + composer + u' ' + lyricist + u' ' + arranger).toLower();
}

TrackCredits probeTrackCredits(QIODevice& device)
{
    TrackCredits c;
    // Sequential devices are refused because every reader seeks.
    if (!device.isOpen() || !device.isReadable() || device.isSequential())
        return c;
    // Twelve bytes are read so that the MP4 "ftyp" type at offset 4 can be checked.
    const Bytes head = readAt(device, 0, 12);
    if (head.startsWith("ID3"))
        readId3v2(device, c);
    else if (head.startsWith("fLaC"))
        readFlac(device, c);
    else if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        readMp4(device, c);
    else if (head.startsWith("OggS"))
        readOgg(device, c);
    // The trailer is also tried after a container that gave no artist, and for an unrecognised
    // header.
    if (c.artist.isEmpty())
        readId3v1(device, c);
    return c;
}

TrackCredits probeTrackCredits(const QString& path)
{
    // Only regular files: opening a FIFO named like a song would block.
    if (path.isEmpty() || !isNativeFile(path))
        return {};
    // By its bytes: the name may not be UTF-8.
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    // With AutoCloseHandle the QFile closes the descriptor when it is destroyed; if opening fails,
    // it is closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return probeTrackCredits(file);
}
