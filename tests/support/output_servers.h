#pragma once

#include <string>

// Sound-server helpers for the output tests, beside sound_servers.h.
namespace outsrv {

// A PulseAudio server of the test's own, with one null sink ("private_sink",
// the default), in a temporary runtime directory, so that a test can kill it
// and start it again on the same socket. Point PULSE_SERVER at server() to use it.
// Under scripts/with-servers --pipewire it is PipeWire with its PulseAudio service
// (tests/support/pipewire-stack), and kill() takes all of its daemons down.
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

// A JACK server of the test's own (dummy driver, no real-time scheduling),
// under a unique name, so that a test can stop, freeze or kill it without
// touching the shared one. Its outputs are system:playback_1 and _2.
class PrivateJack {
public:
    explicit PrivateJack(int rate = 48000, int period = 256);
    ~PrivateJack();
    PrivateJack(const PrivateJack&) = delete;
    PrivateJack& operator=(const PrivateJack&) = delete;

    // A client could connect within 5 s of the start.
    bool up() const { return up_; }
    const std::string& name() const { return name_; }
    // The id the player's JACK driver has for it.
    std::string id() const { return "jack:" + name_; }
    // SIGSTOP / SIGCONT: a server that hangs without a word, then wakes up
    // (thaw returns once it answers again).
    void freeze();
    void thaw();
    // SIGTERM (after a thaw), SIGKILL when it lingers past 5 s.
    void stop();

private:
    std::string name_;
    int pid_ = -1;
    bool up_ = false;
    bool frozen_ = false;
};

// Number of playback streams on the server PULSE_SERVER names (only under
// scripts/with-servers); -1 when it cannot be asked within 5 s.
int sinkInputCount();

} // namespace outsrv
