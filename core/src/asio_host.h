#pragma once

// The professional-output host: plays the engine's render path through a
// driver of the registry on a stereo pair of its output channels, and watches
// the driver (reset requests, stalls, faults inside its callbacks) so that a
// misbehaving driver never takes the program down.
//
// Threads: open, start, stop, close, abandon, probeDrivers and the stall check
// run on the application thread; the callbacks run on the driver's thread.

#include "asio_driver.h"
#include "asio_rate.h"

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane_asio {

struct DriverInfo {
    std::string clsid;                // the driver's registry id
    std::string name;                 // display name
    std::vector<std::string> outputs; // output channel names, known once opened in this process
    bool answered = true;             // false: its server exists but did not answer in time
};

// Every driver of the registry, with the channel names learnt by earlier opens.
std::vector<DriverInfo> probeDrivers();

// Fills interleaved stereo float frames. Runs on the driver's thread.
using RenderFn = void (*)(void* user, float* interleaved, int frames);

class Player {
public:
    Player() = default;
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Loads the driver and creates its buffers. A driver that cannot run at
    // sampleRate keeps its own rate and render's frames are converted to it.
    // On failure writes a text into err and returns false.
    bool open(const std::string& clsid, double sampleRate, int channelL, int channelR, RenderFn render, void* user,
              char* err, int errCap);
    bool start();
    void stop();
    void close();
    // Marks the output dead and lets go of the driver without calling it again.
    void abandon();

    // The driver's buffer switch. Driver thread; no allocation in steady state.
    void onBufferSwitch(int index);

    // The rate the driver runs at (the requested one when it accepted it).
    double sampleRate() const { return sampleRate_; }
    bool convertsRate() const { return rate_.active(); }
    int bufferFrames() const { return bufferFrames_; }
    int channelL() const { return channelL_; }
    int channelR() const { return channelR_; }
    bool started() const { return started_; }

private:
    AsioDriver* driver_ = nullptr;
    ASIOBufferInfo* buffers_ = nullptr;
    int32_t bufferCount_ = 0;
    int32_t bufferFrames_ = 0;
    int channelL_ = 0;
    int channelR_ = 1;
    int sampleTypeL_ = 0;
    int sampleTypeR_ = 0;
    RenderFn render_ = nullptr;
    void* user_ = nullptr;
    std::vector<float> mix_;
    std::string clsid_;
    bool started_ = false;
    double sampleRate_ = 0.0;
    RateConverter rate_;
    int slot_ = -1; // the callback slot its driver calls through
};

// Keeps an abandoned player allocated for good: a driver thread that was
// not waited for may still be inside it.
void retirePlayer(Player* player);

// Replaces the millisecond tick source (for tests); null restores the clock.
void setTickSourceForTesting(uint32_t (*tick)());

} // namespace sorvane_asio

// Stops every callback from entering the player (the output was marked dead).
void sorvane_asio_detach();
// Records the UI thread and installs the crash guard once per process.
void sorvane_asio_install_guard(pthread_t uiThread);
// 1 when the running stream has stopped calling back.
int sorvane_asio_output_stalled();
