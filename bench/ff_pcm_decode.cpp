// Decodes a 5-minute MP3 and a 5-minute FLAC to stereo float with FfPcm and
// compares the time with the ffmpeg command-line tool decoding the same file
// to the same sample format (f32le, 2 channels) into /dev/null.
#include "ff_pcm.h"
#include "fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

double decodeWithFfPcm(const std::string& path, uint64_t* frames)
{
    const auto start = Clock::now();
    FfPcm pcm;
    if (pcm.openPathUtf8(path.c_str(), 2) != 0)
        return -1;
    std::vector<float> buf(4096 * 2);
    uint64_t total = 0, got = 0;
    while (pcm.readFrames(buf.data(), 4096, &got) == 0 && got > 0)
        total += got;
    *frames = total;
    return seconds(start);
}

// asF32: the same output as ours (interleaved float stereo); otherwise the
// null muxer, which only decodes: the tightest reference the tool offers.
double decodeWithCli(const std::string& path, bool asF32)
{
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path};
    if (asF32)
        args.insert(args.end(), {"-f", "f32le", "-ac", "2", "-y", "/dev/null"});
    else
        args.insert(args.end(), {"-f", "null", "-"});
    const auto start = Clock::now();
    if (fx::run(args) != 0)
        return -1;
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fx::Tone t;
    t.freq = 440;
    t.seconds = 300;
    t.bitrateKbps = 192;
    const std::string mp3 = fx::tone("bench_5min.mp3", t);
    t.bitrateKbps = 0;
    const std::string flac = fx::tone("bench_5min.flac", t);
    if (mp3.empty() || flac.empty()) {
        std::fprintf(stderr, "could not generate the input files\n");
        return 1;
    }

    int status = 0;
    std::printf("best of %d runs, wall clock, seconds; ratio = FfPcm / ffmpeg (target <= 1.1)\n", runs);
    std::printf("%-5s %8s %12s %8s %12s %8s\n", "file", "FfPcm", "ffmpeg f32le", "ratio", "ffmpeg null", "ratio");
    for (const auto& [label, path] : {std::pair{"mp3", mp3}, std::pair{"flac", flac}}) {
        double ours = 1e9, f32 = 1e9, null = 1e9;
        uint64_t frames = 0;
        // Interleaved so that a load change on the machine hits all alike.
        for (int i = 0; i < runs; ++i) {
            const double a = decodeWithFfPcm(path, &frames);
            const double b = decodeWithCli(path, true);
            const double c = decodeWithCli(path, false);
            if (a < 0 || b < 0 || c < 0 || frames != uint64_t(t.seconds * t.rate)) {
                std::fprintf(stderr, "%s: decoding failed\n", label);
                return 1;
            }
            ours = std::min(ours, a);
            f32 = std::min(f32, b);
            null = std::min(null, c);
        }
        std::printf("%-5s %8.3f %12.3f %8.2f %12.3f %8.2f\n", label, ours, f32, ours / f32, null, ours / null);
        if (ours / f32 > 1.1)
            status = 2;
    }
    return status;
}
