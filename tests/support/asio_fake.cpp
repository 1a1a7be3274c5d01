#include "asio_fake.h"

#include "asio_registry.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace sorvane_asio;

namespace fx {

// config_ is declared before rate_, so it is already moved in when rate_ reads it.
FakeAsioDriver::FakeAsioDriver(FakeAsioConfig config) : config_(std::move(config)), rate_(config_.rate) {}

FakeAsioDriver::~FakeAsioDriver()
{
    // The thread is joined first so it cannot call tick while the registry entry is removed or the
    // buffers are unmapped.
    stopThread();
    if (!registeredId_.empty())
        unregisterDriver(registeredId_);
    freeBuffers();
}

void FakeAsioDriver::registerAs(const std::string& id, const std::string& name)
{
    registeredId_ = id;
    // The factory hands out this object itself, so the registry must drop the id before the object
    // dies, which the destructor does.
    registerDriver(id, name, [this]() -> AsioDriver* { return this; });
}

bool FakeAsioDriver::tick()
{
    const ASIOCallbacks* cb = callbacks_;
    // Before createBuffers or after disposeBuffers there is nothing to switch, so nothing is
    // counted.
    if (!cb || buffers_.empty())
        return false;
    const int index = index_;
    cb->bufferSwitch(index, kAsioTrue);
    lastIndex_ = index;
    // The host has already filled half index when bufferSwitch returns, so the copy holds exactly
    // what it wrote in this switch.
    if (recording_.load()) {
        std::lock_guard<std::mutex> lock(recordMutex_);
        for (const Buffer& b : buffers_) {
            // Recordings are indexed by channel number, not buffer order, and grow on demand; a
            // channel never created stays empty.
            if (size_t(b.channel) >= recorded_.size())
                recorded_.resize(size_t(b.channel) + 1);
            const auto* half = reinterpret_cast<const float*>(b.memory + size_t(index) * b.halfBytes);
            // halfBytes / 4 floats per switch, for example 2048 bytes for 512 frames gives 512
            // samples.
            recorded_[size_t(b.channel)].insert(recorded_[size_t(b.channel)].end(), half, half + b.halfBytes / 4);
        }
    }
    // Halves alternate 0, 1, 0, …, and lastIndex_ keeps the one just handed to the host.
    index_ = index ^ 1;
    ticks_.fetch_add(1);
    return true;
}

void FakeAsioDriver::runRealtime()
{
    stopThread();
    quit_.store(false);
    thread_ = std::thread([this] {
        using clock = std::chrono::steady_clock;
        // Period is frames / rate, for example 512 / 48000 ≈ 10.67 ms; with no buffers yet it
        // assumes 512 frames.
        const auto period = std::chrono::duration<double>(double(createdFrames_ > 0 ? createdFrames_ : 512) / rate_);
        auto next = clock::now();
        while (!quit_.load()) {
            // Deadlines advance from the previous deadline rather than from now, so time spent in
            // tick does not add up as drift.
            next += std::chrono::duration_cast<clock::duration>(period);
            if (started_.load() && !frozen_.load())
                tick();
            std::this_thread::sleep_until(next);
        }
    });
}

void FakeAsioDriver::stopThread()
{
    // join is skipped when no thread was started, so this also runs from the destructor on a
    // driver that never ran realtime.
    quit_.store(true);
    if (thread_.joinable())
        thread_.join();
}

int32_t FakeAsioDriver::sendMessage(int32_t selector, int32_t value)
{
    // Without buffers no host callbacks are known, and the answer is 0.
    return callbacks_ ? callbacks_->asioMessage(selector, value, nullptr, nullptr) : 0;
}

std::vector<float> FakeAsioDriver::recorded(int channel) const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Returns a copy taken under the lock; a channel that was never recorded gives an empty
    // vector.
    return size_t(channel) < recorded_.size() ? recorded_[size_t(channel)] : std::vector<float>();
}

void FakeAsioDriver::protectBuffers()
{
    for (Buffer& b : buffers_)
        mprotect(b.memory, b.mappedBytes, PROT_NONE);
}

const unsigned char* FakeAsioDriver::half(int channel, int index) const
{
    for (const Buffer& b : buffers_)
        if (b.channel == channel)
            return b.memory + size_t(index) * b.halfBytes;
    return nullptr;
}

ASIOBool FakeAsioDriver::init(void*)
{
    released_.store(false);
    rate_ = config_.rate;
    return config_.initOk ? kAsioTrue : kAsioFalse;
}

void FakeAsioDriver::getErrorMessage(char* string)
{
    // At most 123 characters are copied and byte 123 is always set to the terminator, so the
    // caller's buffer must hold 124 bytes.
    std::strncpy(string, config_.initError.c_str(), 123);
    string[123] = '\0';
}

ASIOError FakeAsioDriver::start()
{
    started_.store(true);
    return kAsioOk;
}

ASIOError FakeAsioDriver::stop()
{
    started_.store(false);
    return kAsioOk;
}

ASIOError FakeAsioDriver::getChannels(int32_t* inputs, int32_t* outputs)
{
    *inputs = 0;
    *outputs = config_.outputs;
    return kAsioOk;
}

ASIOError FakeAsioDriver::getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity)
{
    // When the size query fails, none of the four outputs are written.
    if (!config_.bufferSizeOk)
        return kAsioNotPresent;
    *minSize = 64;
    *maxSize = 4096;
    *preferred = config_.preferredFrames;
    *granularity = -1;
    return kAsioOk;
}

ASIOError FakeAsioDriver::canSampleRate(ASIOSampleRate rate)
{
    return (config_.anyRate || rate == config_.rate) ? kAsioOk : kAsioNoClock;
}

ASIOError FakeAsioDriver::getSampleRate(ASIOSampleRate* rate)
{
    *rate = rate_;
    return kAsioOk;
}

ASIOError FakeAsioDriver::setSampleRate(ASIOSampleRate rate)
{
    // A rejected rate leaves rate_ unchanged.
    if (canSampleRate(rate) != kAsioOk)
        return kAsioNoClock;
    rate_ = rate;
    return kAsioOk;
}

ASIOError FakeAsioDriver::getChannelInfo(ASIOChannelInfo* info)
{
    // Only outputs 0 .. outputs-1 exist; inputs are rejected because getChannels reports none.
    if (info->isInput || info->channel < 0 || info->channel >= config_.outputs)
        return kAsioInvalidParameter;
    const size_t c = size_t(info->channel);
    info->type = c < config_.sampleTypes.size() ? config_.sampleTypes[c] : kAsioFloat32Lsb;
    info->isActive = kAsioTrue;
    info->channelGroup = 0;
    const std::string name = c < config_.channelNames.size() ? config_.channelNames[c] : std::string();
    // Names longer than the field are cut and always terminated; a channel without a configured
    // name gets an empty name.
    std::strncpy(info->name, name.c_str(), sizeof info->name - 1);
    info->name[sizeof info->name - 1] = '\0';
    return kAsioOk;
}

ASIOError FakeAsioDriver::createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t frames,
                                        const ASIOCallbacks* callbacks)
{
    if (!config_.createBuffersOk)
        return kAsioNoMemory;
    // Existing buffers are unmapped first, so a second createBuffers replaces the set instead of
    // adding to it.
    freeBuffers();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    for (int32_t i = 0; i < count; ++i) {
        Buffer b;
        b.channel = infos[i].channelNum;
        // Four bytes per sample, whatever sample type getChannelInfo reported.
        b.halfBytes = size_t(frames) * 4;
        // Rounded up to whole pages: 512 frames needs 4096 bytes, one 4096-byte page; 1000 frames
        // needs 8000 bytes, two pages.
        b.mappedBytes = (2 * b.halfBytes + page - 1) / page * page;
        void* mem = mmap(nullptr, b.mappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        b.memory = static_cast<unsigned char*>(mem);
        // Poison, so a half the host leaves alone shows up.
        std::memset(b.memory, 0x55, b.mappedBytes);
        infos[i].buffers[0] = b.memory;
        // The second half starts right after the first one in the same mapping.
        infos[i].buffers[1] = b.memory + b.halfBytes;
        buffers_.push_back(b);
    }
    createdFrames_ = frames;
    callbacks_ = callbacks;
    index_ = 0;
    return kAsioOk;
}

ASIOError FakeAsioDriver::disposeBuffers()
{
    // The thread is stopped before callbacks are cleared and memory is unmapped, so no switch can
    // run into freed buffers.
    stopThread();
    callbacks_ = nullptr;
    freeBuffers();
    return kAsioOk;
}

void FakeAsioDriver::release()
{
    stopThread();
    // release leaves the buffers mapped; disposeBuffers or the destructor frees them.
    released_.store(true);
}

void FakeAsioDriver::freeBuffers()
{
    for (Buffer& b : buffers_)
        munmap(b.memory, b.mappedBytes);
    buffers_.clear();
}

} // namespace fx
