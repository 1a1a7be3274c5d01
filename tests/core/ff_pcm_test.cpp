#include "ff_pcm.h"
#include "fixtures.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Until the shared generator lands: a tone through the ffmpeg CLI.
std::string sine(const std::string& name, double freq, int rate, int channels, double seconds)
{
    std::string path = fx::pathFor(name);
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"sine=frequency=" +
                      std::to_string(freq) + ":sample_rate=" + std::to_string(rate) +
                      ":duration=" + std::to_string(seconds) + "\" -ac " + std::to_string(channels) + " \"" +
                      path + "\"";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return path;
}

std::vector<float> readAll(FfPcm& pcm)
{
    std::vector<float> all;
    std::vector<float> buf(2048 * pcm.channels());
    for (;;) {
        uint64_t got = 0;
        if (pcm.readFrames(buf.data(), 2048, &got) != 0 || got == 0)
            break;
        all.insert(all.end(), buf.begin(), buf.begin() + long(got * pcm.channels()));
    }
    return all;
}

} // namespace

TEST(FfPcmSmoke, ReadsWavAndMp3)
{
    for (const char* name : {"smoke.wav", "smoke.mp3"}) {
        std::string path = sine(name, 440, 44100, 1, 1.0);
        ASSERT_FALSE(path.empty());
        FfPcm pcm;
        ASSERT_EQ(pcm.openPathUtf8(path.c_str(), 2), 0) << name;
        EXPECT_EQ(pcm.sampleRate(), 44100u);
        EXPECT_NEAR(double(pcm.lengthFrames()), 44100.0, 2400.0) << name;
        std::vector<float> all = readAll(pcm);
        EXPECT_NEAR(double(all.size() / 2), 44100.0, 1200.0) << name;
        EXPECT_GT(sorvane_probe_duration_ms(path.c_str()), 950) << name;
    }
}

TEST(FfPcmSmoke, ReadFramesRejectsBadArguments)
{
    FfPcm pcm;
    float buf[16];
    uint64_t got = 99;
    EXPECT_EQ(pcm.readFrames(buf, 4, &got), 1);
    EXPECT_EQ(got, 0u);
}
