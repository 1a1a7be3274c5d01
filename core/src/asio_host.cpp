#include "asio_host.h"

#include "asio_convert.h"
#include "asio_guard_state.h"
#include "asio_registry.h"
#include "output_guard.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace sorvane_asio {

std::atomic<int> g_asioLive{0};
thread_local sigjmp_buf t_asioJmp;
thread_local volatile int t_asioArmed = 0;

namespace {

std::mutex g_probeMutex;
std::vector<DriverInfo> g_probeCache;
std::atomic<uint32_t> g_lastCallbackTick{0};
std::atomic<uint32_t> g_asioStartTick{0};
std::atomic<uint32_t (*)()> g_tickSource{nullptr};

void markOutputDead() { sorvane_pulse_mark_output_dead(); }
bool outputIsDead() { return sorvane_pulse_output_is_dead() != 0; }

// Milliseconds of a monotonic clock; 0 is kept for "never".
uint32_t tickNow()
{
    if (auto* source = g_tickSource.load())
        return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t ms = uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
    return ms == 0 ? 1 : ms;
}

void copyError(char* err, int errCap, const char* text)
{
    if (!err || errCap <= 0)
        return;
    size_t n = std::strlen(text);
    if (n > size_t(errCap - 1)) {
        n = size_t(errCap - 1);
        // Never leave half a UTF-8 character behind.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(err, text, n);
    err[n] = '\0';
}

bool fail(char* err, int errCap, const char* text)
{
    copyError(err, errCap, text);
    return false;
}

// What a dead output leaves behind stays allocated and reachable: the driver
// may still hold it, and nothing may call the driver again.
struct Abandoned {
    AsioDriver* driver;
    ASIOBufferInfo* infos;
};
std::mutex g_abandonedMutex;
// Never destroyed, so it outlives every exit-time check as well.
std::vector<Abandoned>* const g_abandoned = new std::vector<Abandoned>;
std::vector<Player*>* const g_retired = new std::vector<Player*>;

void keepAbandoned(AsioDriver* driver, ASIOBufferInfo* infos)
{
    if (!driver && !infos)
        return;
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    g_abandoned->push_back({driver, infos});
}

// Each open driver calls back through a slot of its own: callbacks carry no
// user pointer, so the slot's functions tell the drivers apart. A slot whose
// driver was abandoned (it may still call) is never given to another player,
// so a driver let go of can never render into, or mark dead, the output in use.
constexpr int kSlots = 64;
enum SlotState { SlotFree = 0, SlotInUse = 1, SlotRetired = 2 };

struct CallbackSlot {
    std::atomic<Player*> player{nullptr}; // the gate: null sends the callbacks nowhere
    std::atomic<int> depth{0};            // callbacks inside the player now
    std::atomic<int> state{SlotFree};
    ASIOCallbacks callbacks{};
};

CallbackSlot g_slots[kSlots];

void detachAsioHost()
{
    g_asioLive.store(0);
    for (CallbackSlot& slot : g_slots)
        slot.player.store(nullptr);
}

void waitCallbacks(const CallbackSlot& slot)
{
    for (int i = 0; i < 50; ++i) {
        if (slot.depth.load() <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The mapped regions of this process, to check memory a driver hands over.
struct Region {
    uintptr_t begin, end;
    bool writable;
};

std::vector<Region> readRegions()
{
    std::vector<Region> regions;
    FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f)
        return regions;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long begin = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &begin, &end, perms) == 3)
            regions.push_back({uintptr_t(begin), uintptr_t(end), perms[1] == 'w'});
        // Lines longer than the buffer continue on the next read; skip the rest.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, f)) {
        }
    }
    std::fclose(f);
    return regions;
}

bool memoryWritable(const std::vector<Region>& regions, const void* p, size_t bytes)
{
    uintptr_t cur = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = cur + bytes;
    for (const Region& r : regions) {
        if (cur >= end)
            break;
        if (r.end <= cur)
            continue;
        if (r.begin > cur || !r.writable)
            return false;
        cur = r.end;
    }
    return cur >= end;
}

// Callbacks, on the driver's thread.
void onSwitch(CallbackSlot& slot, int32_t index)
{
    if (!slot.player.load())
        return;
    slot.depth.fetch_add(1);
    // Counted before the second look at the gate, so close() either sees this
    // callback or this callback sees the closed gate.
    if (Player* player = slot.player.load()) {
        player->onBufferSwitch(index);
        g_lastCallbackTick.store(tickNow());
    }
    slot.depth.fetch_sub(1);
}

int32_t onMessage(const CallbackSlot& slot, int32_t selector, int32_t value)
{
    switch (selector) {
    case kAsioSelectorSupported:
        return (value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioBufferSizeChange ||
                value == kAsioResyncRequest || value == kAsioSupportsTimeInfo)
                   ? 1
                   : 0;
    case kAsioEngineVersion:
        return 2;
    case kAsioResetRequest:
    case kAsioBufferSizeChange:
    case kAsioResyncRequest:
    case kAsioLatenciesChanged:
        // The engine restarts its output on the system default at its next
        // poll; a driver no longer in use has no say about the output.
        if (slot.player.load())
            markOutputDead();
        return 1;
    default:
        return 0;
    }
}

void sampleRateThunk(ASIOSampleRate /*rate*/) {}

template <int I> void bufferSwitchSlot(int32_t index, ASIOBool /*directProcess*/) { onSwitch(g_slots[I], index); }

template <int I> ASIOTime* timeInfoSlot(ASIOTime* params, int32_t index, ASIOBool /*directProcess*/)
{
    onSwitch(g_slots[I], index);
    return params;
}

template <int I> int32_t messageSlot(int32_t selector, int32_t value, void* /*message*/, double* /*opt*/)
{
    return onMessage(g_slots[I], selector, value);
}

template <int... I> bool initSlots(std::integer_sequence<int, I...>)
{
    ((g_slots[I].callbacks = ASIOCallbacks{bufferSwitchSlot<I>, sampleRateThunk, messageSlot<I>, timeInfoSlot<I>}),
     ...);
    return true;
}

const bool g_slotsReady = initSlots(std::make_integer_sequence<int, kSlots>{});
// Application thread only.
int g_nextRetired = 0;

int claimSlot()
{
    (void)g_slotsReady;
    // Only after as many drivers were abandoned as there are slots does a
    // retired slot (the one retired longest ago) serve again.
    for (int state : {int(SlotFree), int(SlotRetired)}) {
        for (int n = 0; n < kSlots; ++n) {
            const int i = state == SlotFree ? n : (g_nextRetired + n) % kSlots;
            int expected = state;
            if (g_slots[i].state.compare_exchange_strong(expected, SlotInUse)) {
                g_slots[i].player.store(nullptr);
                if (state == SlotRetired)
                    g_nextRetired = (i + 1) % kSlots;
                return i;
            }
        }
    }
    return -1;
}

// Copies the mix into the driver's buffers. The crash guard is armed only
// here: a driver that took its memory away faults inside this copy, which
// then ends at once. No lock is held and no object needs destroying across it.
__attribute__((noinline)) bool guardedWrite(ASIOBufferInfo* buffers, int32_t count, int index, const float* mix,
                                            size_t frames, int channelL, int channelR, int typeL, int typeR)
{
    ensureGuardStack();
    if (sigsetjmp(t_asioJmp, 0) != 0) {
        t_asioArmed = 0;
        return false;
    }
    t_asioArmed = 1;
    for (int32_t c = 0; c < count; ++c) {
        void* half = buffers[c].buffers[index];
        if (!half)
            continue;
        if (c == channelL)
            convertSamples(mix, 2, half, frames, typeL);
        else if (c == channelR)
            convertSamples(mix + 1, 2, half, frames, typeR);
        else
            std::memset(half, 0, frames * size_t(sampleBytes(typeL)));
    }
    t_asioArmed = 0;
    return true;
}

} // namespace

void markOutputDeadRaw() { sorvane_pulse_mark_output_dead(); }

void detachAllRaw()
{
    g_asioLive.store(0);
    for (CallbackSlot& slot : g_slots)
        slot.player.store(nullptr);
}

void retirePlayer(Player* player)
{
    if (!player)
        return;
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    g_retired->push_back(player);
}

void setTickSourceForTesting(uint32_t (*tick)()) { g_tickSource.store(tick); }

std::vector<DriverInfo> probeDrivers()
{
    std::vector<RegistryEntry> entries = listDrivers();
    std::lock_guard<std::mutex> lock(g_probeMutex);
    std::vector<DriverInfo> list;
    list.reserve(entries.size());
    for (RegistryEntry& e : entries) {
        DriverInfo info;
        info.clsid = std::move(e.id);
        info.name = e.name.empty() ? info.clsid : std::move(e.name);
        info.answered = e.answered;
        for (const DriverInfo& known : g_probeCache) {
            if (known.clsid == info.clsid && !known.outputs.empty()) {
                info.outputs = known.outputs;
                break;
            }
        }
        list.push_back(std::move(info));
    }
    g_probeCache = list;
    return list;
}

Player::~Player()
{
    close();
    rate_.reset();
}

bool Player::open(const std::string& clsid, double sampleRate, int channelL, int channelR, RenderFn render,
                  void* user, char* err, int errCap)
{
    close();

    AsioDriver* driver = createDriver(clsid);
    if (!driver)
        return fail(err, errCap, "无法创建 ASIO 驱动");

    if (driver->init(nullptr) != kAsioTrue) {
        char message[128] = {};
        driver->getErrorMessage(message);
        message[sizeof message - 1] = '\0';
        driver->release();
        return fail(err, errCap, message[0] ? message : "无法初始化 ASIO 驱动（可能被其他程序占用）");
    }

    int32_t inputs = 0, outputs = 0;
    if (!asioOk(driver->getChannels(&inputs, &outputs)) || outputs < 1) {
        driver->release();
        return fail(err, errCap, "ASIO 驱动没有可用输出通道");
    }

    const int chL = std::clamp(channelL, 0, int(outputs - 1));
    const int chR = std::clamp(channelR, 0, int(outputs - 1));

    if (asioOk(driver->canSampleRate(sampleRate)))
        driver->setSampleRate(sampleRate);
    ASIOSampleRate actualRate = 0.0;
    if (!asioOk(driver->getSampleRate(&actualRate)) || !(actualRate > 0.0))
        actualRate = sampleRate;

    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (!asioOk(driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity)) || preferred < 1)
        preferred = 256;

    auto* infos = new ASIOBufferInfo[size_t(outputs)];
    for (int32_t c = 0; c < outputs; ++c)
        infos[c] = ASIOBufferInfo{kAsioFalse, c, {nullptr, nullptr}};

    const int slot = claimSlot();
    if (slot < 0) {
        delete[] infos;
        driver->release();
        return fail(err, errCap, "无法创建 ASIO 驱动");
    }

    auto giveUp = [&](const char* text) {
        delete[] infos;
        driver->release();
        g_slots[slot].state.store(SlotFree);
        return fail(err, errCap, text);
    };

    if (!asioOk(driver->createBuffers(infos, outputs, preferred, &g_slots[slot].callbacks)))
        return giveUp("无法创建 ASIO 缓冲区");

    ASIOChannelInfo info{};
    info.channel = chL;
    info.isInput = kAsioFalse;
    driver->getChannelInfo(&info);
    const int typeL = info.type;
    info = ASIOChannelInfo{};
    info.channel = chR;
    info.isInput = kAsioFalse;
    driver->getChannelInfo(&info);
    const int typeR = info.type;

    // Memory the host cannot write into would fault in the callback; refuse it now.
    const std::vector<Region> regions = readRegions();
    for (int32_t c = 0; c < outputs; ++c) {
        const int type = (c == chR && c != chL) ? typeR : typeL;
        const size_t bytes = size_t(preferred) * size_t(sampleBytes(type));
        for (void* half : infos[c].buffers) {
            if (half && !memoryWritable(regions, half, bytes)) {
                driver->disposeBuffers();
                return giveUp("无法创建 ASIO 缓冲区");
            }
        }
    }

    std::vector<std::string> names;
    names.reserve(size_t(outputs));
    for (int32_t c = 0; c < outputs; ++c) {
        ASIOChannelInfo ci{};
        ci.channel = c;
        ci.isInput = kAsioFalse;
        ci.name[0] = '\0';
        if (asioOk(driver->getChannelInfo(&ci)) && (ci.name[sizeof ci.name - 1] = '\0', ci.name[0] != '\0')) {
            names.emplace_back(ci.name);
        } else {
            char fallback[32];
            std::snprintf(fallback, sizeof fallback, "Out %ld", long(c) + 1);
            names.emplace_back(fallback);
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_probeMutex);
        auto it = std::find_if(g_probeCache.begin(), g_probeCache.end(),
                               [&](const DriverInfo& d) { return d.clsid == clsid; });
        if (it != g_probeCache.end())
            it->outputs = names;
        else
            g_probeCache.push_back(DriverInfo{clsid, std::string(), names});
    }

    driver_ = driver;
    buffers_ = infos;
    bufferCount_ = outputs;
    bufferFrames_ = preferred;
    channelL_ = chL;
    channelR_ = chR;
    sampleTypeL_ = typeL;
    sampleTypeR_ = typeR;
    render_ = render;
    user_ = user;
    clsid_ = clsid;
    sampleRate_ = actualRate;
    const long fileRate = std::lround(sampleRate);
    const long driverRate = std::lround(actualRate);
    rate_.reset();
    if (fileRate > 0 && driverRate > 0 && fileRate != driverRate)
        rate_.init(int(fileRate), int(driverRate));
    mix_.assign(size_t(preferred) * 2, 0.0f);
    started_ = false;
    slot_ = slot;
    g_asioStartTick.store(0); // only a running stream can stall
    g_slots[slot].player.store(this);
    g_asioLive.store(1);
    return true;
}

bool Player::start()
{
    if (!driver_ || outputIsDead() || g_asioLive.load() == 0)
        return false;
    if (started_)
        return true;
    if (!asioOk(driver_->start()))
        return false;
    started_ = true;
    const uint32_t now = tickNow();
    g_lastCallbackTick.store(now);
    g_asioStartTick.store(now);
    return true;
}

void Player::stop()
{
    if (driver_ && started_) {
        if (!outputIsDead() && g_asioLive.load() != 0)
            driver_->stop();
    }
    started_ = false;
    g_asioStartTick.store(0);
}

void Player::close()
{
    const bool wasStarted = started_;
    const int slot = slot_;
    slot_ = -1;
    if (slot >= 0) {
        g_slots[slot].player.store(nullptr);
        waitCallbacks(g_slots[slot]);
    }
    g_asioLive.store(0);

    AsioDriver* driver = driver_;
    ASIOBufferInfo* infos = buffers_;
    render_ = nullptr;
    driver_ = nullptr;
    buffers_ = nullptr;
    bufferCount_ = 0;
    started_ = false;

    // A dead output's driver is never called again: it may be what failed.
    if (!outputIsDead()) {
        if (driver) {
            if (wasStarted)
                driver->stop();
            driver->disposeBuffers();
            driver->release();
        }
        delete[] infos;
        rate_.reset();
        if (slot >= 0)
            g_slots[slot].state.store(SlotFree);
    } else {
        // The driver may still call through its slot: never hand it out again.
        keepAbandoned(driver, infos);
        if (slot >= 0)
            g_slots[slot].state.store(SlotRetired);
    }
    clsid_.clear();
}

void Player::abandon()
{
    markOutputDead();
    close();
}

void Player::onBufferSwitch(int index)
{
    if (g_asioLive.load() == 0 || outputIsDead())
        return;
    if (!driver_ || !buffers_ || (index != 0 && index != 1) || bufferFrames_ <= 0)
        return;
    const size_t frames = size_t(bufferFrames_);
    if (mix_.size() < frames * 2)
        mix_.resize(frames * 2);
    std::fill(mix_.begin(), mix_.begin() + ptrdiff_t(frames * 2), 0.0f);
    if (rate_.active())
        rate_.pull(render_, user_, mix_.data(), int(frames));
    else if (render_)
        render_(user_, mix_.data(), int(frames));
    if (g_asioLive.load() == 0 || outputIsDead())
        return;
    guardedWrite(buffers_, bufferCount_, index, mix_.data(), frames, channelL_, channelR_, sampleTypeL_,
                 sampleTypeR_);
}

} // namespace sorvane_asio

using namespace sorvane_asio;

void sorvane_asio_detach() { detachAsioHost(); }

int sorvane_asio_output_stalled()
{
    if (g_asioLive.load() == 0)
        return 0;
    const uint32_t start = g_asioStartTick.load();
    if (start == 0)
        return 0;
    const uint32_t now = tickNow();
    if (uint32_t(now - start) < 2000u)
        return 0;
    const uint32_t last = g_lastCallbackTick.load();
    return (last == 0 || uint32_t(now - last) > 1000u) ? 1 : 0;
}
