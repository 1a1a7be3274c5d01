#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sorvane_engine;

// Signals whose every sample is known, written directly as float WAV, for
// checking the render path's numbers exactly; and a driver for offline engines.
namespace engfx {

// Stereo float WAV in fx::tempDir(); sample(frame, channel) gives each value.
// declaredFrames > frames writes a header that promises more data than follows.
std::string wav(const std::string& name, int rate, uint64_t frames,
                const std::function<float(uint64_t, int)>& sample, uint64_t declaredFrames = 0);
std::string sineWav(const std::string& name, double freq, double seconds, int rate = 44100, float level = 0.5f);
// Constant value on both channels: the fade gain can be read off each frame.
std::string dcWav(const std::string& name, float value, double seconds, int rate = 44100);
// The same audio as FLAC whose length is declared nowhere (written to a pipe).
std::string undeclaredFlac(const std::string& name, const std::string& fromWav);

// An offline engine with a file open; frees itself.
class Offline {
public:
    explicit Offline(const std::string& path);
    ~Offline();
    Offline(const Offline&) = delete;
    Offline& operator=(const Offline&) = delete;

    sorvane_engine* e() const { return engine_; }
    bool ok() const { return ok_; }
    // One period of frames; returns the interleaved samples.
    std::vector<float> period(uint32_t frames = 512);
    // Polls and returns the events delivered (fade completions are handled inside).
    std::vector<int> poll();

private:
    static void onEvent(void* user, int event, const char* message);
    sorvane_engine* engine_ = nullptr;
    bool ok_ = false;
    std::vector<int> events_;
};

} // namespace engfx
