// The private sound servers end to end: what is played into them comes back
// out of the recorders at the pitch and level it was played.
#include "analysis.h"
#include "fixtures.h"
#include "output_servers.h"
#include "poll_until.h"
#include "sound_servers.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

// The part of a recording where the played tone is (after its onset, away from its edges).
std::vector<float> toneInside(const std::vector<float>& mono, int rate, double seconds)
{
    const size_t onset = an::firstAbove(mono, 0.05);
    if (onset == an::kNone)
        return {};
    const size_t from = onset + size_t(0.1 * rate);
    const size_t count = size_t((seconds - 0.2) * rate);
    if (from + count > mono.size())
        return {};
    return std::vector<float>(mono.begin() + std::ptrdiff_t(from), mono.begin() + std::ptrdiff_t(from + count));
}

} // namespace

TEST(SoundServersLive, PulseSinkPlaysIntoItsMonitor)
{
    if (!servers::pulseAvailable())
        GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";

    const int module = servers::addNullSink("support_sink", "支持 测试", 48000);
    ASSERT_GE(module, 0);
    const std::string previous = servers::defaultSink();
    ASSERT_TRUE(servers::setDefaultSink("support_sink"));
    EXPECT_EQ(servers::defaultSink(), "support_sink");

    fx::Tone t;
    t.freq = 440.0 * std::pow(2.0, 3.0 / 12.0);
    t.rightFreq = 330.0;
    t.level = 0.5;
    t.seconds = 0.8;
    t.rate = 48000;
    const std::string wav = fx::tone("live tone.wav", t);
    ASSERT_FALSE(wav.empty());

    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("support_sink", 48000));
    std::string err;
    ASSERT_EQ(fx::run({"paplay", "--device=support_sink", wav}, nullptr, &err), 0) << err;
    // The monitor runs a little behind the sink: a tenth of a second more of what it played.
    const size_t played = rec.frames();
    ASSERT_TRUE(fx::pollUntil([&] { return rec.frames() >= played + 4800; }, std::chrono::seconds(30)));
    const std::vector<float> got = rec.stop();

    const auto left = toneInside(an::channel(got, 2, 0), 48000, t.seconds);
    const auto right = toneInside(an::channel(got, 2, 1), 48000, t.seconds);
    ASSERT_FALSE(left.empty()) << "the tone never reached the monitor";
    ASSERT_FALSE(right.empty());
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(left, 48000), t.freq)), 0.1);
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(right, 48000), t.rightFreq)), 0.1);
    EXPECT_NEAR(an::rms(left), t.level / std::sqrt(2.0), 0.01);

    ASSERT_TRUE(servers::setDefaultSink(previous));
    EXPECT_TRUE(servers::removeModule(module));
    EXPECT_FALSE(servers::setDefaultSink("support_sink")) << "the sink outlived its module";
    EXPECT_EQ(servers::defaultSink(), previous);
}

// The test command runs the output tests on PulseAudio and again on PipeWire:
// each run has to be on the server it names, the one a test starts for itself too.
TEST(SoundServersLive, ServersAreTheKindAskedFor)
{
    if (!servers::pulseAvailable())
        GTEST_SKIP() << "no private PulseAudio server (run through scripts/with-servers)";
    const char* kind = std::getenv("SORVANE_SOUND_SERVER");
    ASSERT_NE(kind, nullptr);
    const bool pipewire = std::string(kind) == "pipewire";
    const std::string shared = servers::serverName();
    EXPECT_EQ(shared.find("PipeWire") != std::string::npos, pipewire) << shared;

    outsrv::PrivatePulse own;
    ASSERT_TRUE(own.up());
    const std::string previous = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", own.server().c_str(), 1);
    const std::string name = servers::serverName();
    const std::string sink = servers::defaultSink();
    setenv("PULSE_SERVER", previous.c_str(), 1);
    EXPECT_EQ(name.find("PipeWire") != std::string::npos, pipewire) << name;
    EXPECT_EQ(sink, "private_sink");
}

namespace {

// A minimal JACK player: sines of two frequencies on two outputs.
struct TonePlayer {
    jack_client_t* client = nullptr;
    jack_port_t* out[2] = {nullptr, nullptr};
    double freq[2] = {0, 0};
    double phase[2] = {0, 0};
    double rate = 48000;

    static int process(jack_nframes_t n, void* u)
    {
        auto* self = static_cast<TonePlayer*>(u);
        for (int c = 0; c < 2; ++c) {
            auto* buf = static_cast<float*>(jack_port_get_buffer(self->out[c], n));
            for (jack_nframes_t i = 0; i < n; ++i) {
                buf[i] = float(0.5 * std::sin(self->phase[c]));
                self->phase[c] = std::fmod(self->phase[c] + 2 * M_PI * self->freq[c] / self->rate, 2 * M_PI);
            }
        }
        return 0;
    }

    bool start(double f1, double f2)
    {
        client = jack_client_open("support-tone", JackNoStartServer, nullptr);
        if (!client)
            return false;
        rate = jack_get_sample_rate(client);
        freq[0] = f1;
        freq[1] = f2;
        out[0] = jack_port_register(client, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        out[1] = jack_port_register(client, "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &TonePlayer::process, this);
        return out[0] && out[1] && jack_activate(client) == 0;
    }

    ~TonePlayer()
    {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

} // namespace

TEST(SoundServersLive, JackCaptureHearsThePlaybackPorts)
{
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no private JACK server (run through scripts/with-servers)";

    servers::JackCapture capture;
    ASSERT_TRUE(capture.start({"system:playback_1", "system:playback_2"}, 5));
    const int rate = capture.sampleRate();
    ASSERT_GT(rate, 0);

    // Connected only after the capture started, and crosswise, as a player choosing channels would.
    TonePlayer player;
    ASSERT_TRUE(player.start(440.0, 523.25));
    ASSERT_EQ(jack_connect(player.client, "support-tone:out_1", "system:playback_2"), 0);
    ASSERT_EQ(jack_connect(player.client, "support-tone:out_2", "system:playback_1"), 0);
    const size_t from = capture.frames();
    ASSERT_TRUE(fx::pollUntil([&] { return capture.frames() >= from + size_t(0.7 * rate); }, std::chrono::seconds(30)));
    const auto got = capture.stop();

    ASSERT_EQ(got.size(), 2u);
    const auto first = toneInside(got[0], rate, 0.6);
    const auto second = toneInside(got[1], rate, 0.6);
    ASSERT_FALSE(first.empty()) << "nothing arrived at system:playback_1";
    ASSERT_FALSE(second.empty()) << "nothing arrived at system:playback_2";
    // Overruns on a busy machine leave gaps that blur the pitch a little; the
    // routing (a fourth apart) shows either way.
    const double maxCents = capture.xruns() == 0 ? 0.1 : 10.0;
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(first, rate), 523.25)), maxCents) << capture.xruns();
    EXPECT_LT(std::fabs(an::cents(an::dominantFrequency(second, rate), 440.0)), maxCents) << capture.xruns();
    EXPECT_NEAR(an::peak(second), 0.5, 0.01);
}
