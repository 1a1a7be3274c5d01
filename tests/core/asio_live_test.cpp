#include "asio_host.h"
#include "output_guard.h"
#include "asio_registry.h"

#include <gtest/gtest.h>

#include <jack/jack.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

using namespace sorvane_asio;

namespace {

using Clock = std::chrono::steady_clock;

void silent(const char*) {}

// A JACK server of the test's own (dummy driver), so that it can be stopped.
class PrivateJack {
public:
    explicit PrivateJack(int rate = 48000, int period = 256)
    {
        jack_set_error_function(silent);
        jack_set_info_function(silent);
        name_ = "sorvane-asio-" + std::to_string(getpid()) + "-" + std::to_string(++counter_);
        const std::string r = std::to_string(rate), p = std::to_string(period);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r", r.c_str(), "-p",
                   p.c_str(), "-P", "2", "-C", "0", (char*)nullptr);
            _exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (pid_ > 0 && Clock::now() < deadline) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("probe", jack_options_t(JackNoStartServer | JackServerName),
                                                    &status, name_.c_str())) {
                jack_client_close(c);
                up_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateJack() { stop(); }

    bool up() const { return up_; }
    std::string id() const { return "jack:" + name_; }
    const std::string& name() const { return name_; }
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        up_ = false;
    }

private:
    static inline int counter_ = 0;
    std::string name_;
    pid_t pid_ = -1;
    bool up_ = false;
};


struct Counter {
    std::atomic<int> calls{0};
    static void render(void* user, float* out, int frames)
    {
        for (int i = 0; i < frames * 2; ++i)
            out[i] = 0.1f;
        static_cast<Counter*>(user)->calls.fetch_add(1);
    }
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AsioJackHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        sorvane_pulse_clear_output_dead();
    }
    void TearDown() override
    {
        player.close();
        sorvane_pulse_clear_output_dead(); // the flag is process-wide
    }
    Player player;
    Counter counter;
    char err[256] = {};
};

TEST_F(AsioJackHost, ServerShutdownReachesTheHostAsAReset)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_TRUE(player.open(jack.id(), 48000, 0, 1, &Counter::render, &counter, err, sizeof err)) << err;
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > 5; }, std::chrono::seconds(2)));
    EXPECT_EQ(sorvane_pulse_output_is_dead(), 0);

    jack.stop();
    EXPECT_TRUE(waitFor([] { return sorvane_pulse_output_is_dead() == 1; }, std::chrono::seconds(2)));
    player.abandon();
}

TEST_F(AsioJackHost, BufferSizeChangeReachesTheHost)
{
    PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    ASSERT_TRUE(player.open(jack.id(), 48000, 0, 1, &Counter::render, &counter, err, sizeof err)) << err;
    EXPECT_EQ(player.bufferFrames(), 256);
    ASSERT_TRUE(player.start());
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > 5; }, std::chrono::seconds(2)));

    jack_status_t status{};
    jack_client_t* other = jack_client_open("resizer", jack_options_t(JackNoStartServer | JackServerName), &status,
                                            jack.name().c_str());
    ASSERT_NE(other, nullptr);
    jack_set_buffer_size(other, 512);
    EXPECT_TRUE(waitFor([] { return sorvane_pulse_output_is_dead() == 1; }, std::chrono::seconds(2)));
    jack_client_close(other);
    player.abandon();
}

TEST_F(AsioJackHost, UnreachableServerFailsToOpenQuickly)
{
    const auto t0 = Clock::now();
    EXPECT_FALSE(player.open("jack:sorvane-no-such-server", 48000, 0, 1, &Counter::render, &counter, err, sizeof err));
    EXPECT_STREQ(err, "无法连接 JACK 服务器 sorvane-no-such-server");
    for (const RegistryEntry& e : listDrivers())
        EXPECT_NE(e.id, "jack:sorvane-no-such-server");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
}

} // namespace
