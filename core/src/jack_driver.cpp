#include "jack_driver.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace sorvane_asio {
namespace {

void silentJackMessage(const char*) {}

// libjack reports every failed connection on stderr; the program writes no log.
void quietJack()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(silentJackMessage);
        jack_set_info_function(silentJackMessage);
    });
}

std::string defaultServerName()
{
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return (env && *env) ? std::string(env) : std::string("default");
}

std::string displayName(const std::string& server) { return "JACK (" + server + ")"; }

// jack_client_open has no timeout: a server that is stopped or hung keeps the
// caller waiting for as long as it stays so (minutes). The open runs on
// a helper thread instead, and the caller stops waiting after this long; the
// output list then still comes within 3 s.
constexpr auto kAnswerTimeout = std::chrono::milliseconds(2500);

struct PendingOpen {
    jack_client_t* client = nullptr;
    bool done = false;
    bool givenUp = false;
};

// Never destroyed: a helper may still be inside libjack when the process exits.
std::mutex& openMutex()
{
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& openDone()
{
    static auto* cv = new std::condition_variable;
    return *cv;
}
// Servers with an open given up on and not yet returned: asked again, they
// answer "no answer" at once instead of piling up helpers.
std::set<std::string>& unansweredServers()
{
    static auto* s = new std::set<std::string>;
    return *s;
}

enum class OpenOutcome { Opened, Refused, NoAnswer };

OpenOutcome openClient(const char* clientName, const std::string& server, jack_client_t** client)
{
    *client = nullptr;
    std::unique_lock<std::mutex> lock(openMutex());
    if (unansweredServers().count(server))
        return OpenOutcome::NoAnswer;
    auto pending = std::make_shared<PendingOpen>();
    try {
        std::thread([pending, name = std::string(clientName), server] {
            jack_status_t status{};
            jack_client_t* c = jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName),
                                                &status, server.c_str());
            std::unique_lock<std::mutex> lock(openMutex());
            if (pending->givenUp) {
                // Nobody waits for this client any more: let go of it here.
                unansweredServers().erase(server);
                lock.unlock();
                if (c)
                    jack_client_close(c);
                return;
            }
            pending->client = c;
            pending->done = true;
            openDone().notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return OpenOutcome::Refused;
    }
    if (!openDone().wait_for(lock, kAnswerTimeout, [&] { return pending->done; })) {
        pending->givenUp = true;
        unansweredServers().insert(server);
        return OpenOutcome::NoAnswer;
    }
    *client = pending->client;
    return *client ? OpenOutcome::Opened : OpenOutcome::Refused;
}

// A call into a server that may have stopped answering (jack_deactivate,
// jack_client_close): it runs on a helper and the caller waits at most the
// bound above. A job given up on still runs to its end on the helper.
class BoundedCall {
public:
    // Starts job; false when no helper could be started (job did not run).
    bool start(std::function<void()> job)
    {
        auto state = state_;
        try {
            std::thread([state, job = std::move(job)] {
                job();
                std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
                state->cv.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    // True when the job ended within the wait.
    bool waitFor(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->cv.wait_for(lock, wait, [&] { return state_->done; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs job within the bound, or inline when no helper can be had; false when
// the server did not let it end in time (the helper carries on with it).
bool callBounded(std::function<void()> job)
{
    BoundedCall call;
    if (!call.start(job)) {
        job();
        return true;
    }
    return call.waitFor(kAnswerTimeout);
}

constexpr ASIOSampleType kNativeFloat =
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    kAsioFloat32Msb;
#else
    kAsioFloat32Lsb;
#endif

class JackDriver final : public AsioDriver {
public:
    explicit JackDriver(std::string server) : server_(std::move(server)) {}

    ASIOBool init(void*) override
    {
        if (client_)
            return kAsioTrue;
        quietJack();
        switch (openClient("Sorvane", server_, &client_)) {
        case OpenOutcome::Opened:
            break;
        case OpenOutcome::NoAnswer:
            error_ = "JACK 服务器 " + server_ + " 没有响应";
            return kAsioFalse;
        case OpenOutcome::Refused:
            error_ = "无法连接 JACK 服务器 " + server_;
            return kAsioFalse;
        }
        if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                JackPortIsPhysical | JackPortIsInput)) {
            for (const char** p = ports; *p; ++p)
                physical_.emplace_back(*p);
            jack_free(ports);
        }
        jack_set_process_callback(client_, &JackDriver::process, this);
        jack_set_buffer_size_callback(client_, &JackDriver::bufferSizeChanged, this);
        jack_on_info_shutdown(client_, &JackDriver::serverGone, this);
        return kAsioTrue;
    }

    void getErrorMessage(char* string) override
    {
        const size_t n = std::min<size_t>(error_.size(), 123);
        std::memcpy(string, error_.data(), n);
        string[n] = '\0';
    }

    ASIOError start() override
    {
        if (!active_ || shutdown_.load())
            return kAsioHwMalfunction;
        running_.store(true);
        return kAsioOk;
    }

    ASIOError stop() override
    {
        running_.store(false);
        return kAsioOk;
    }

    ASIOError getChannels(int32_t* inputs, int32_t* outputs) override
    {
        if (!client_)
            return kAsioNotPresent;
        *inputs = 0;
        *outputs = int32_t(physical_.size());
        return kAsioOk;
    }

    ASIOError getBufferSize(int32_t* minSize, int32_t* maxSize, int32_t* preferred, int32_t* granularity) override
    {
        if (!client_)
            return kAsioNotPresent;
        // JACK runs at one period size; the host has to use it.
        const int32_t n = int32_t(jack_get_buffer_size(client_));
        *minSize = *maxSize = *preferred = n;
        *granularity = 0;
        return kAsioOk;
    }

    ASIOError canSampleRate(ASIOSampleRate rate) override
    {
        if (!client_)
            return kAsioNotPresent;
        return rate == double(jack_get_sample_rate(client_)) ? kAsioOk : kAsioNoClock;
    }

    ASIOError getSampleRate(ASIOSampleRate* rate) override
    {
        if (!client_)
            return kAsioNotPresent;
        *rate = double(jack_get_sample_rate(client_));
        return kAsioOk;
    }

    ASIOError setSampleRate(ASIOSampleRate rate) override { return canSampleRate(rate); }

    ASIOError getChannelInfo(ASIOChannelInfo* info) override
    {
        if (!client_ || info->isInput || info->channel < 0 || size_t(info->channel) >= physical_.size())
            return kAsioInvalidParameter;
        // The full port name when it fits, else the part after the client name.
        std::string name = physical_[size_t(info->channel)];
        if (name.size() >= sizeof info->name && name.find(':') != std::string::npos)
            name = name.substr(name.find(':') + 1);
        size_t n = std::min(name.size(), sizeof info->name - 1);
        while (n < name.size() && n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
        std::memcpy(info->name, name.data(), n);
        info->name[n] = '\0';
        info->isActive = portOfChannel(info->channel) ? kAsioTrue : kAsioFalse;
        info->channelGroup = 0;
        info->type = kNativeFloat;
        return kAsioOk;
    }

    ASIOError createBuffers(ASIOBufferInfo* infos, int32_t count, int32_t bufferSize,
                            const ASIOCallbacks* callbacks) override
    {
        if (!client_ || shutdown_.load() || hungDeactivate_)
            return kAsioNotPresent;
        if (active_ || !callbacks || count < 1 || size_t(count) > physical_.size())
            return kAsioInvalidMode;
        if (bufferSize != int32_t(jack_get_buffer_size(client_)))
            return kAsioInvalidMode;
        for (int32_t i = 0; i < count; ++i)
            if (infos[i].isInput || infos[i].channelNum < 0 || size_t(infos[i].channelNum) >= physical_.size())
                return kAsioInvalidParameter;

        frames_ = bufferSize;
        channels_.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            Channel& ch = channels_[size_t(i)];
            ch.number = infos[i].channelNum;
            ch.halves[0] = new float[size_t(bufferSize)]();
            ch.halves[1] = new float[size_t(bufferSize)]();
            const std::string portName = "out_" + std::to_string(ch.number + 1);
            ch.port = jack_port_register(client_, portName.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!ch.port) {
                freeChannels();
                return kAsioNoMemory;
            }
            infos[i].buffers[0] = ch.halves[0];
            infos[i].buffers[1] = ch.halves[1];
        }
        callbacks_ = callbacks;
        useTimeInfo_ = callbacks->asioMessage &&
                       callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
        index_ = 0;
        if (jack_activate(client_) != 0) {
            callbacks_ = nullptr;
            freeChannels();
            return kAsioHwMalfunction;
        }
        active_ = true;
        for (const Channel& ch : channels_)
            jack_connect(client_, jack_port_name(ch.port), physical_[size_t(ch.number)].c_str());
        return kAsioOk;
    }

    ASIOError disposeBuffers() override
    {
        running_.store(false);
        callbacks_ = nullptr; // the process callback no longer calls the host once running_ is down
        if (active_ && !shutdown_.load()) {
            jack_client_t* client = client_;
            auto call = std::make_shared<BoundedCall>();
            if (call->start([client] { jack_deactivate(client); })) {
                if (!call->waitFor(kAnswerTimeout)) {
                    // A hung server: the ports and buffers stay until it lets go
                    // (release waits for that on a helper), for its process
                    // thread may still run on them.
                    active_ = false;
                    hungDeactivate_ = std::move(call);
                    return kAsioOk;
                }
            } else {
                jack_deactivate(client);
            }
        }
        active_ = false;
        freeChannels();
        return kAsioOk;
    }

    void release() override
    {
        running_.store(false);
        callbacks_ = nullptr;
        if (hungDeactivate_) {
            // The server hangs: nobody waits for it. The helper lets go of
            // the client and this driver whenever the server answers.
            auto pending = std::move(hungDeactivate_);
            BoundedCall late;
            if (late.start([this, pending] {
                    pending->waitFor(std::chrono::hours(24 * 365));
                    closeNow();
                }))
                return;
            pending->waitFor(std::chrono::hours(24 * 365));
            closeNow();
            return;
        }
        // Deactivated or never active: closing asks the server once more.
        callBounded([this] { closeNow(); }); // given up on, the helper finishes it
    }

private:
    struct Channel {
        int32_t number = 0;
        jack_port_t* port = nullptr;
        float* halves[2] = {nullptr, nullptr};
    };

    ~JackDriver() override = default;

    // Lets go of everything and deletes this driver; on whichever thread
    // the server answered last.
    void closeNow()
    {
        if (active_ && !shutdown_.load())
            jack_deactivate(client_);
        active_ = false;
        freeChannels();
        if (client_)
            jack_client_close(client_);
        client_ = nullptr;
        delete this;
    }

    jack_port_t* portOfChannel(int32_t number) const
    {
        for (const Channel& ch : channels_)
            if (ch.number == number)
                return ch.port;
        return nullptr;
    }

    void freeChannels()
    {
        for (Channel& ch : channels_) {
            if (ch.port && client_ && !shutdown_.load())
                jack_port_unregister(client_, ch.port);
            delete[] ch.halves[0];
            delete[] ch.halves[1];
        }
        channels_.clear();
    }

    // JACK's process thread: hands one half to the host, then plays it.
    static int process(jack_nframes_t nframes, void* arg)
    {
        auto* self = static_cast<JackDriver*>(arg);
        const bool run = self->running_.load(std::memory_order_acquire) && int32_t(nframes) == self->frames_;
        const int index = self->index_;
        if (run) {
            // A host that has let go writes nothing: play silence, not the old period.
            for (Channel& ch : self->channels_)
                std::memset(ch.halves[index], 0, nframes * sizeof(float));
            const ASIOCallbacks* cb = self->callbacks_;
            if (self->useTimeInfo_ && cb->bufferSwitchTimeInfo)
                cb->bufferSwitchTimeInfo(&self->time_, index, kAsioTrue);
            else
                cb->bufferSwitch(index, kAsioTrue);
        }
        for (Channel& ch : self->channels_) {
            auto* out = static_cast<float*>(jack_port_get_buffer(ch.port, nframes));
            if (run)
                std::memcpy(out, ch.halves[index], nframes * sizeof(float));
            else
                std::memset(out, 0, nframes * sizeof(float));
        }
        if (run)
            self->index_ = index ^ 1;
        return 0;
    }

    static int bufferSizeChanged(jack_nframes_t nframes, void* arg)
    {
        auto* self = static_cast<JackDriver*>(arg);
        const ASIOCallbacks* cb = self->callbacks_;
        if (cb && self->frames_ > 0 && int32_t(nframes) != self->frames_) {
            if (cb->asioMessage(kAsioSelectorSupported, kAsioBufferSizeChange, nullptr, nullptr) == 1)
                cb->asioMessage(kAsioBufferSizeChange, int32_t(nframes), nullptr, nullptr);
            else
                cb->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
        }
        return 0;
    }

    static void serverGone(jack_status_t, const char*, void* arg)
    {
        auto* self = static_cast<JackDriver*>(arg);
        self->shutdown_.store(true);
        self->running_.store(false);
        if (const ASIOCallbacks* cb = self->callbacks_)
            cb->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
    }

    std::string server_;
    std::string error_;
    jack_client_t* client_ = nullptr;
    std::vector<std::string> physical_;
    std::vector<Channel> channels_;
    const ASIOCallbacks* callbacks_ = nullptr;
    bool useTimeInfo_ = false;
    bool active_ = false;
    std::shared_ptr<BoundedCall> hungDeactivate_; // a deactivation the server has not answered
    int32_t frames_ = 0;
    int index_ = 0;
    ASIOTime time_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> shutdown_{false};
};

} // namespace

std::vector<RegistryEntry> listJackDrivers()
{
    quietJack();
    const std::string server = defaultServerName();
    jack_client_t* probe = nullptr;
    switch (openClient("sorvane-probe", server, &probe)) {
    case OpenOutcome::Opened:
        callBounded([probe] { jack_client_close(probe); });
        return {RegistryEntry{kJackIdPrefix + server, displayName(server)}};
    case OpenOutcome::NoAnswer:
        return {RegistryEntry{kJackIdPrefix + server, displayName(server), false}};
    case OpenOutcome::Refused:
        break;
    }
    return {};
}

AsioDriver* createJackDriver(const std::string& id)
{
    if (id.rfind(kJackIdPrefix, 0) != 0 || id.size() <= std::strlen(kJackIdPrefix))
        return nullptr;
    return new JackDriver(id.substr(std::strlen(kJackIdPrefix)));
}

} // namespace sorvane_asio
