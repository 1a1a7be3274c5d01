/*
 * Writes test WAV files header field by header field: 32-bit float stereo, with every sample taken
 * from a callback, plus sine and constant helpers built on it and a FLAC copy made through ffmpeg.
 * Offline wraps an offline engine: the constructor creates it, registers onEvent with this as user
 * data and opens the file; period renders one block, and poll gathers the events delivered during
 * one poll.
 */
#include "engine_fixtures.h"

#include "engine_testing.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engfx {

namespace {

// Values are written in the host's byte order.
void put16(std::FILE* f, uint16_t v) { std::fwrite(&v, 2, 1, f); }
void put32(std::FILE* f, uint32_t v) { std::fwrite(&v, 4, 1, f); }

} // namespace

std::string wav(const std::string& name, int rate, uint64_t frames, const std::function<float(uint64_t, int)>& sample,
                uint64_t declaredFrames)
{
    const std::string path = fx::pathFor(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // If the file cannot be opened the path is still returned, but no file exists behind it.
    if (!f)
        return path;
    // Only frames frames of sample data are written; a larger declaredFrames changes only the
    // header fields.
    const uint64_t declared = declaredFrames > frames ? declaredFrames : frames;
    // 8 bytes per frame: two channels of 4-byte floats, so 44100 frames declare 352800 bytes.
    const uint32_t dataBytes = uint32_t(declared * 8);
    std::fwrite("RIFF", 1, 4, f);
    // RIFF size counts everything after its first 8 bytes: WAVE (4), the fmt chunk (8 + 18 = 26),
    // the fact chunk (8 + 4 = 12), the data header (8), then the data.
    put32(f, 4 + 26 + 12 + 8 + dataBytes);
    std::fwrite("WAVE", 1, 4, f);
    std::fwrite("fmt ", 1, 4, f);
    // An 18-byte fmt body ends with the zero extension size written below.
    put32(f, 18);
    put16(f, 3); // IEEE float
    put16(f, 2);
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate) * 8);
    put16(f, 8);
    put16(f, 32);
    put16(f, 0);
    std::fwrite("fact", 1, 4, f);
    put32(f, 4);
    put32(f, uint32_t(declared));
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    std::vector<float> block;
    block.reserve(8192);
    for (uint64_t i = 0; i < frames; ++i) {
        block.push_back(sample(i, 0));
        block.push_back(sample(i, 1));
        // Samples go out in blocks of 8192 floats (4096 frames), and the last partial block is
        // flushed at the final frame.
        if (block.size() >= 8192 || i + 1 == frames) {
            std::fwrite(block.data(), sizeof(float), block.size(), f);
            block.clear();
        }
    }
    std::fclose(f);
    return path;
}

std::string sineWav(const std::string& name, double freq, double seconds, int rate, float level)
{
    // Length is truncated: 1.0 s at 44100 Hz gives 44100 frames, with the same value on both
    // channels.
    return wav(name, rate, uint64_t(seconds * rate), [=](uint64_t i, int) {
        return float(level * std::sin(2.0 * M_PI * freq * double(i) / rate));
    });
}

std::string dcWav(const std::string& name, float value, double seconds, int rate)
{
    return wav(name, rate, uint64_t(seconds * rate), [=](uint64_t, int) { return value; });
}

std::string undeclaredFlac(const std::string& name, const std::string& fromWav)
{
    const std::string path = fx::pathFor(name);
    const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + fromWav + "' -f flac pipe:1 > '" + path + "'";
    // A failed ffmpeg run removes its partial output, but the path is still returned.
    if (std::system(cmd.c_str()) != 0)
        std::remove(path.c_str());
    return path;
}

Offline::Offline(const std::string& path)
{
    engine_ = sorvane_testing::createOffline();
    // this is the user pointer, which is why copying is deleted: the object must not move.
    sorvane_set_event_callback(engine_, &Offline::onEvent, this);
    char err[512] = "";
    ok_ = sorvane_open_path(engine_, path.c_str(), err, sizeof err) == SORVANE_OK;
}

Offline::~Offline() { sorvane_destroy(engine_); }

std::vector<float> Offline::period(uint32_t frames)
{
    // The buffer is filled with 1.0 first, so frames that render does not write stand out from
    // silence.
    std::vector<float> out(size_t(frames) * 2, 1.0f);
    sorvane_testing::render(engine_, out.data(), frames);
    return out;
}

std::vector<int> Offline::poll()
{
    // Cleared before polling, so the result holds only this poll's events.
    events_.clear();
    sorvane_poll(engine_);
    return events_;
}

void Offline::onEvent(void* user, int event, const char*)
{
    static_cast<Offline*>(user)->events_.push_back(event);
}

} // namespace engfx
