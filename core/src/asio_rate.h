#pragma once

// Fixed-ratio sample rate conversion for a driver that cannot run at the
// file's rate: the engine keeps rendering at the file's rate, and what reaches
// the driver is converted, so pitch and tempo stay true.

#include <vector>

struct SwrContext;

namespace sorvane_asio {

using PullFn = void (*)(void* user, float* interleaved, int frames);

class RateConverter {
public:
    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Application thread. False when the rates cannot be converted.
    bool init(int inRate, int outRate);
    void reset();
    bool active() const { return swr_ != nullptr; }

    // Audio thread: fills frames stereo frames at the output rate, pulling
    // input-rate frames from pull. No allocation once running.
    void pull(PullFn pull, void* user, float* out, int frames);

private:
    static constexpr int kChunkFrames = 256;
    SwrContext* swr_ = nullptr;
    std::vector<float> in_;
};

} // namespace sorvane_asio
