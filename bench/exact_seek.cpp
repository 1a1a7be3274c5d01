// The cost of landing on an exact frame (an export's start, a loop set or
// changed while playing: the reader continues from the sample playing) and of
// a warm landing (a seek, a loop going round), early, in the middle and late
// in a 5-minute song, the same song as FLAC, MP3, Ogg Vorbis and Opus, all in
// one run. Each row is set against FLAC's at the same position.
//
//   bench_exact_seek [runs]   (best of 5 by default; status 2 when a row of
//   Ogg Vorbis or Opus costs more than twice FLAC's plus a millisecond)
#include "ff_pcm.h"
#include "fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Song {
    const char* label;
    std::string path;
};

// Milliseconds for the landing and the first block a reader then fills.
double landingMs(FfPcm& pcm, uint64_t frame, bool warm)
{
    std::vector<float> block(1024 * 2);
    uint64_t got = 0;
    const auto start = Clock::now();
    const int r = warm ? pcm.seekFrameWarm(frame) : pcm.seekFrameExact(frame);
    pcm.readFrames(block.data(), 1024, &got);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return r == 0 && got == 1024 ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    fx::Tone t;
    t.freq = 440;
    t.rightFreq = 660;
    t.seconds = 300;
    std::vector<Song> songs = {{"flac", ""}, {"mp3", ""}, {"ogg", ""}, {"opus", ""}};
    for (Song& s : songs) {
        t.rate = std::string(s.label) == "opus" ? 48000 : 44100;
        t.bitrateKbps = std::string(s.label) == "mp3" ? 192 : 0;
        s.path = fx::tone(std::string("bench_seek_5min.") + s.label, t);
        if (s.path.empty()) {
            std::fprintf(stderr, "could not generate the %s song\n", s.label);
            return 1;
        }
    }

    const double positions[] = {10, 150, 290};
    int status = 0;
    std::printf("best of %d runs, ms for the landing and the first 1024 frames; ratio against FLAC\n", runs);
    std::printf("%-6s %-6s %6s %10s %8s\n", "kind", "song", "at s", "ms", "ratio");
    for (bool warm : {false, true}) {
        for (double at : positions) {
            double flacMs = 0;
            for (const Song& s : songs) {
                FfPcm pcm;
                if (pcm.openPathUtf8(s.path.c_str(), 2) != 0) {
                    std::fprintf(stderr, "%s: open failed\n", s.label);
                    return 1;
                }
                const uint64_t frame = uint64_t(at * pcm.sampleRate());
                double best = 1e9;
                for (int i = 0; i < runs; ++i) {
                    // Somewhere else first, as a player is before the change.
                    pcm.seekFrame(uint64_t(pcm.sampleRate()) * (i % 2 ? 5 : 200));
                    const double ms = landingMs(pcm, frame, warm);
                    if (ms < 0) {
                        std::fprintf(stderr, "%s: landing at %.0f s failed\n", s.label, at);
                        return 1;
                    }
                    best = std::min(best, ms);
                }
                if (std::string(s.label) == "flac")
                    flacMs = best;
                const double ratio = best / std::max(flacMs, 1e-3);
                std::printf("%-6s %-6s %6.0f %10.2f %8.2f\n", warm ? "warm" : "exact", s.label, at, best, ratio);
                const bool ogg = std::string(s.label) == "ogg" || std::string(s.label) == "opus";
                if (ogg && best > 2 * flacMs + 1)
                    status = 2;
            }
        }
    }
    return status;
}
