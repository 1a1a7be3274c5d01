/*
 * Writes mono 32-bit IEEE float WAV files whose samples come from a callback. floatWav builds the
 * whole header in memory with the little-endian put16 and put32 helpers, then streams samples
 * after it to the path fx::pathFor gives for the name.
 */
#include "waveform_fixtures.h"

#include "fixtures.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace wfx {

namespace {

// Little-endian, low byte first.
void put32(std::vector<char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::vector<char>& b, uint16_t v)
{
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8));
}

} // namespace

std::string floatWav(const std::string& name, int rate, uint64_t frames, const std::function<float(uint64_t)>& sample)
{
    const std::string path = fx::pathFor(name);
    const uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::vector<char> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    // RIFF size: "WAVE" (4) + fmt chunk (8 + 18) + fact chunk (12) + data header (8) + data; 48000
    // frames give 192000 data bytes and 192050 here.
    put32(header, 4 + 26 + 12 + 8 + dataBytes);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // An 18-byte fmt body: the usual 16 plus a zero extension size.
    put32(header, 18);
    put16(header, 3); // IEEE float
    put16(header, 1);
    put32(header, static_cast<uint32_t>(rate));
    put32(header, static_cast<uint32_t>(rate) * 4);
    put16(header, 4);
    put16(header, 32);
    put16(header, 0);
    // A fact chunk, as float WAV files carry one.
    header.insert(header.end(), {'f', 'a', 'c', 't'});
    put32(header, 4);
    put32(header, static_cast<uint32_t>(frames));
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put32(header, dataBytes);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    // Samples are computed and written in blocks of 65536 frames so memory stays fixed however
    // long the file is; sample is called once per frame, in order.
    std::vector<float> block(65536);
    for (uint64_t k = 0; k < frames;) {
        const uint64_t n = std::min<uint64_t>(block.size(), frames - k);
        for (uint64_t i = 0; i < n; ++i)
            block[i] = sample(k + i);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n * 4));
        k += n;
    }
    // An empty string reports that opening or any write failed.
    return out ? path : std::string();
}

} // namespace wfx
