#pragma once

#include <string>
#include <vector>

// Byte builders for tagged files: ID3v2/ID3v1, FLAC metadata and MP4 boxes,
// written exactly as the tests describe them. Strings hold raw bytes.
namespace tags {

std::string be16(unsigned v);
std::string be32(unsigned long v);
std::string be64(unsigned long long v);
std::string le32(unsigned long v);
std::string synchsafe(unsigned long v);

// UTF-16 code units of UTF-8 text, little- or big-endian, no mark.
std::string utf16le(const std::string& utf8);
std::string utf16be(const std::string& utf8);

// One ID3v2 frame (version 2, 3 or 4); payload starts with the encoding byte.
std::string id3Frame(int version, const std::string& id, const std::string& payload);
// Text frame: encoding byte + bytes.
std::string id3Text(int version, const std::string& id, int encoding, const std::string& bytes);
// Whole tag: header, optional extended header, frames, then padding bytes.
std::string id3Tag(int version, const std::string& frames, int flags = 0, const std::string& ext = {},
                   size_t padding = 16);
// Tag header with a given size field (for out-of-range sizes).
std::string id3Header(int version, unsigned long size, int flags = 0);
// The 128-byte trailer with the given artist bytes.
std::string id3v1(const std::string& artist);

// FLAC: magic, STREAMINFO, optional extra blocks, the comment block last.
std::string flacBlock(int type, bool last, const std::string& body);
std::string vorbisComments(const std::vector<std::string>& comments, const std::string& vendor = "test");
std::string flacFile(const std::vector<std::string>& comments, const std::string& extraBlocks = {});

// Ogg: one logical stream's pages, each with a valid checksum. The first packet
// sits alone on the stream's first page; the others are laced into pages of at
// most segmentsPerPage segments (255 bytes each), running on across pages where
// they do not fit. The last page is flagged as the stream's end.
std::vector<std::string> oggPages(const std::vector<std::string>& packets, unsigned serial = 1,
                                  int segmentsPerPage = 255);
std::string oggStream(const std::vector<std::string>& packets, unsigned serial = 1, int segmentsPerPage = 255);
// Identification packets, and files: identification, comments, a codec packet.
std::string vorbisIdent();
std::string opusHead();
std::string oggFlacHead();
std::string oggVorbisFile(const std::vector<std::string>& comments, int segmentsPerPage = 255);
std::string oggOpusFile(const std::vector<std::string>& comments, int segmentsPerPage = 255);
std::string oggFlacFile(const std::vector<std::string>& comments, const std::string& extraBlocks = {});
// Recomputes the checksum of every page found in bytes (after an edit, so that
// FFmpeg still takes the file).
void fixOggChecksums(std::string& bytes);

// MP4
std::string box(const std::string& type, const std::string& payload);
std::string box64(const std::string& type, const std::string& payload);
std::string ilstItem(const std::string& type, const std::string& utf8);
// ftyp, then moov/udta/meta/ilst with the items, then an mdat of media bytes.
std::string m4aFile(const std::string& items, size_t mediaBytes = 256);

// A playable 16-bit mono PCM WAV of silence (its length probes exactly).
std::string wavFile(double seconds, int rate = 8000);

// Some audio-looking bytes after a tag, so the file is not only tag.
std::string frameBytes(size_t n = 512);

} // namespace tags
