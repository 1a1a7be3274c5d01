#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The private PulseAudio and JACK servers that scripts/test starts
// (found through XDG_RUNTIME_DIR / PULSE_SERVER and JACK_DEFAULT_SERVER).
namespace servers {

bool pulseAvailable();
bool jackAvailable();

// Null sinks: returns the module index, or -1.
int addNullSink(const std::string& name, const std::string& description, int rate = 48000);
bool removeModule(int moduleIndex);
bool setDefaultSink(const std::string& name);
std::string defaultSink();
// A null source (for "unrelated capture device" tests): module index or -1.
int addNullSource(const std::string& name);

// Records the monitor of a sink as interleaved stereo float at rate.
class MonitorRecorder {
public:
    MonitorRecorder();
    ~MonitorRecorder();
    bool start(const std::string& sinkName, int rate = 48000);
    std::vector<float> stop();          // everything recorded so far
    std::vector<float> snapshot() const; // copy, keeps recording
private:
    struct Impl;
    Impl* impl_;
};

// JACK: a client that captures what arrives at the given physical playback ports.
class JackCapture {
public:
    JackCapture();
    ~JackCapture();
    bool start(const std::vector<std::string>& playbackPorts);
    std::vector<std::vector<float>> stop();
    int sampleRate() const;
private:
    struct Impl;
    Impl* impl_;
};

} // namespace servers
