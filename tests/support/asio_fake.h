#pragma once

// An in-process professional-output driver for tests: every answer is
// configurable, the buffer switch is driven by the test (tick) or by a thread
// of its own at the driver's period, and every call is recorded.

#include "asio_driver.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fx {

struct FakeAsioConfig {
    int outputs = 2;
    bool initOk = true;
    std::string initError;                 // what getErrorMessage reports
    bool bufferSizeOk = true;
    int preferredFrames = 512;
    double rate = 48000.0;
    bool anyRate = true;                   // accepts every rate the host asks for
    bool createBuffersOk = true;
    std::vector<int> sampleTypes;          // per channel; missing: kAsioFloat32Lsb
    std::vector<std::string> channelNames; // per channel; missing or empty: no name
};

class FakeAsioDriver : public sorvane_asio::AsioDriver {
public:
    explicit FakeAsioDriver(FakeAsioConfig config = {});
    ~FakeAsioDriver() override;

    // Puts this driver into the registry under id (removed again on destruction).
    void registerAs(const std::string& id, const std::string& name);

    // One buffer switch on the calling thread; false when no buffers exist.
    bool tick();
    // Buffer switches on a thread of its own at the driver's period while started.
    void runRealtime();
    // What the host answered.
    int32_t sendMessage(int32_t selector, int32_t value = 0);
    // Takes write access away from the buffers, as a driver that unmapped them.
    void protectBuffers();
    // While frozen the realtime thread makes no buffer switches (a hung driver).
    void freeze(bool frozen) { frozen_.store(frozen); }
    // Keeps what the host wrote (float sample types) after every switch.
    void recordOutput(bool on) { recording_.store(on); }
    std::vector<float> recorded(int channel) const;

    const FakeAsioConfig& config() const { return config_; }
    // Buffer half of a channel, or null.
    const unsigned char* half(int channel, int index) const;
    int lastIndex() const { return lastIndex_; }
    int createdFrames() const { return createdFrames_; }
    int createdChannels() const { return int(buffers_.size()); }
    double currentRate() const { return rate_; }
    bool started() const { return started_.load(); }
    bool released() const { return released_.load(); }
    int ticks() const { return ticks_.load(); }

    // AsioDriver
    sorvane_asio::ASIOBool init(void* sysHandle) override;
    void getErrorMessage(char* string) override;
    sorvane_asio::ASIOError start() override;
    sorvane_asio::ASIOError stop() override;
    sorvane_asio::ASIOError getChannels(int32_t* inputs, int32_t* outputs) override;
    sorvane_asio::ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred,
                                          int32_t* granularity) override;
    sorvane_asio::ASIOError canSampleRate(sorvane_asio::ASIOSampleRate rate) override;
    sorvane_asio::ASIOError getSampleRate(sorvane_asio::ASIOSampleRate* rate) override;
    sorvane_asio::ASIOError setSampleRate(sorvane_asio::ASIOSampleRate rate) override;
    sorvane_asio::ASIOError getChannelInfo(sorvane_asio::ASIOChannelInfo* info) override;
    sorvane_asio::ASIOError createBuffers(sorvane_asio::ASIOBufferInfo* infos, int32_t count, int32_t frames,
                                          const sorvane_asio::ASIOCallbacks* callbacks) override;
    sorvane_asio::ASIOError disposeBuffers() override;
    void release() override;

private:
    struct Buffer {
        int channel = 0;
        unsigned char* memory = nullptr; // both halves, page aligned
        size_t halfBytes = 0;
        size_t mappedBytes = 0;
    };
    void freeBuffers();
    void stopThread();

    FakeAsioConfig config_;
    std::string registeredId_;
    double rate_ = 0;
    std::vector<Buffer> buffers_;
    const sorvane_asio::ASIOCallbacks* callbacks_ = nullptr;
    int createdFrames_ = 0;
    int index_ = 0;
    int lastIndex_ = -1;
    std::atomic<bool> started_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> ticks_{0};
    std::atomic<bool> quit_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<bool> recording_{false};
    mutable std::mutex recordMutex_;
    std::vector<std::vector<float>> recorded_;
    std::thread thread_;
};

} // namespace fx
