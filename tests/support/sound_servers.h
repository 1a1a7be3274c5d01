#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The private PulseAudio and JACK servers that scripts/with-servers starts
// (found through PULSE_SERVER and JACK_DEFAULT_SERVER). Outside it (no
// SORVANE_PRIVATE_SERVERS=1) nothing here connects anywhere and the
// *Available() checks are false: tests skip rather than touch a user's servers.
namespace servers {

bool pulseAvailable();
bool jackAvailable();

// Every call connects for its own duration and gives up after 5 s.
// Null sinks: returns the module index, or -1.
int addNullSink(const std::string& name, const std::string& description, int rate = 48000);
bool removeModule(int moduleIndex);
// True once the server reports the sink as its default (on PipeWire that takes
// the session manager a moment).
bool setDefaultSink(const std::string& name);
std::string defaultSink();
// The server's own name for itself ("pulseaudio", "PulseAudio (on PipeWire 0.3.65)").
std::string serverName();
// A null source (for "unrelated capture device" tests): module index or -1.
int addNullSource(const std::string& name);

// Records the monitor of a sink as interleaved stereo float at rate (the null
// sink's monitor delivers silence while nothing plays, so time runs from start()).
class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();
    // Fragments: Small asks for 10 ms ones, which keeps the sink itself at a
    // low latency; ServerChosen records as a plain recorder does (parec), in
    // the server's own fragments, leaving the sink's latency to the players.
    enum class Fragments { Small, ServerChosen };
    bool start(const std::string& sinkName, int rate = 48000, Fragments fragments = Fragments::Small);
    std::vector<float> stop();          // everything recorded so far
    std::vector<float> snapshot() const; // copy, keeps recording
    size_t frames() const;              // recorded so far, per channel
private:
    struct Impl;
    Impl* impl_;
};

// JACK: a client that captures what arrives at the given physical playback ports
// (e.g. "system:playback_1"), one buffer per port. It mirrors every connection
// made to those ports onto its own inputs, also connections made after start()
// (picked up within milliseconds); up to maxSeconds are kept, the rest dropped.
class JackCapture {
public:
    JackCapture();
    ~JackCapture();
    bool start(const std::vector<std::string>& playbackPorts, double maxSeconds = 30);
    std::vector<std::vector<float>> stop();
    int sampleRate() const; // the server's rate (also after stop)
    size_t frames() const;  // captured so far, per port
    // Overruns the server reported while capturing: periods in which a client
    // (the player or the capture) did not finish, so the capture has gaps.
    int xruns() const;
    // Where in the capture (in frames, to within a period or two) each overrun
    // was reported; a measurement across one would count a gap.
    std::vector<size_t> xrunFrames() const;
private:
    struct Impl;
    Impl* impl_;
};

} // namespace servers
