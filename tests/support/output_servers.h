#pragma once

#include <string>

// Sound-server helpers for the output tests, beside sound_servers.h.
namespace outsrv {

// A PulseAudio server of the test's own, with one null sink ("private_sink",
// the default), in a temporary runtime directory, so that a test can kill it
// and start it again on the same socket. Point PULSE_SERVER at server() to use it.
class PrivatePulse {
public:
    PrivatePulse();
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Starts (or starts again) and waits until the socket accepts; false after 5 s.
    bool start();
    // SIGKILL: the server vanishes without a word to its clients.
    void kill();
    bool up() const { return pid_ > 0; }
    std::string server() const { return "unix:" + socket_; }

private:
    std::string dir_;
    std::string socket_;
    int pid_ = -1;
};

// Number of playback streams on the server PULSE_SERVER names (only under
// scripts/with-servers); -1 when it cannot be asked within 5 s.
int sinkInputCount();

} // namespace outsrv
