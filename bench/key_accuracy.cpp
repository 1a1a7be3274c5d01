// Key detection accuracy on generated music in every key, and its time per
// song against a plain decode of the same audio measured in the same run.
#include "ff_pcm.h"
#include "key/key_detector.h"
#include "key/key_id.h"

#include "fixtures.h"
#include "key_fixtures.h"

#include <QFile>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const kInstrumentNames[] = {"sine", "saw", "square", "piano", "organ", "strings"};
const char* const kVoicingNames[] = {"block", "open", "arpeggio", "melody"};

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of this process: the machine is shared, so wall time is noisy.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// What detection has to do anyway: decode the first 90 s to mono floats.
double referenceDecode(const std::string& path)
{
    const double t0 = cpuSeconds();
    FfPcm reader;
    if (reader.openPathUtf8(path.c_str(), 1) != 0)
        return -1.0;
    const uint64_t want = uint64_t(reader.sampleRate()) * keydetect::kMaxSeconds;
    std::vector<float> buf(keydetect::kHopSize);
    uint64_t total = 0, got = 0;
    do {
        got = 0;
        reader.readFrames(buf.data(), std::min<uint64_t>(buf.size(), want - total), &got);
        total += got;
    } while (got > 0 && total < want);
    return cpuSeconds() - t0;
}

struct Tally {
    int count = 0;
    int exact = 0;
    int uncertain = 0;
    void add(bool hit, bool unsure)
    {
        ++count;
        exact += hit;
        uncertain += unsure;
    }
};

void printTally(const char* label, const Tally& t)
{
    std::printf("  %-22s %3d/%3d exact (%5.1f %%), %d flagged uncertain\n", label, t.exact, t.count,
                t.count ? 100.0 * t.exact / t.count : 0.0, t.uncertain);
}

} // namespace

int main()
{
    const std::vector<std::vector<int>> majorProgressions = {{1, 4, 5, 1}, {1, 5, 6, 4}, {1, 6, 2, 5}, {6, 4, 1, 5}};
    const std::vector<std::vector<int>> minorProgressions = {{1, 4, 5, 1}, {1, 6, 3, 7}, {1, 7, 6, 7}, {1, 4, 7, 3}};
    const char* const suffixes[] = {"wav", "flac", "mp3", "ogg", "m4a"};
    const int variantsPerKey = 4;

    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> detune(-30.0, 30.0);
    std::vector<kfx::Piece> pieces;
    for (int minor = 0; minor < 2; ++minor) {
        for (int tonic = 0; tonic < 12; ++tonic) {
            for (int v = 0; v < variantsPerKey; ++v) {
                const int n = int(pieces.size());
                kfx::Piece p;
                p.tonic = tonic;
                p.minor = minor;
                // Every attribute cycles on its own period, so the mixes vary across keys.
                p.degrees = (minor ? minorProgressions : majorProgressions)[size_t(n) % 4];
                p.voicing = kfx::Voicing((n / 4 + n) % 4);
                p.instrument = kfx::Instrument(n % 6);
                p.octave = 3 + (n / 5) % 3;
                p.drums = (n % 3) == 0;
                p.detuneCents = (n / 2) % 2 ? detune(rng) : 0.0;
                p.rate = (n % 7 == 3) ? 48000 : 44100;
                p.seconds = 16.0;
                p.seed = unsigned(n + 1);
                pieces.push_back(p);
            }
        }
    }

    std::printf("key accuracy: %zu generated pieces of 16 s (%d per key, major and natural minor)\n", pieces.size(),
                variantsPerKey);
    Tally all, majors, minors, drums, detuned, plain;
    std::map<std::string, Tally> byInstrument, byVoicing, byOctave, byProgression;
    std::vector<std::string> misses;
    double detectTime = 0.0, decodeTime = 0.0, audioSeconds = 0.0;
    double genTime = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const kfx::Piece& p = pieces[i];
        const auto g0 = Clock::now();
        const std::string path = kfx::write("piece" + std::to_string(i) + "." + suffixes[i % 5], p);
        genTime += secondsSince(g0);
        if (path.empty()) {
            std::printf("could not write piece %zu\n", i);
            return 1;
        }
        const double t0 = cpuSeconds();
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path));
        detectTime += cpuSeconds() - t0;
        decodeTime += referenceDecode(path);
        audioSeconds += p.seconds;

        const QString expected = majorKeyId(keyIdFromParts(p.tonic, p.minor));
        const bool hit = r.ok && r.keyId == expected;
        all.add(hit, r.uncertain);
        (p.minor ? minors : majors).add(hit, r.uncertain);
        if (p.drums)
            drums.add(hit, r.uncertain);
        if (p.detuneCents != 0.0)
            detuned.add(hit, r.uncertain);
        if (!p.drums && p.detuneCents == 0.0)
            plain.add(hit, r.uncertain);
        const std::string desc = kfx::describe(p);
        byInstrument[std::string("instrument ") + kInstrumentNames[int(p.instrument)]].add(hit, r.uncertain);
        byVoicing[std::string("voicing ") + kVoicingNames[int(p.voicing)]].add(hit, r.uncertain);
        byOctave["tonic in octave " + std::to_string(p.octave)].add(hit, r.uncertain);
        std::string prog = p.minor ? "minor " : "major ";
        for (size_t k = 0; k < p.degrees.size(); ++k)
            prog += (k ? "-" : "") + std::to_string(p.degrees[k]);
        byProgression[prog].add(hit, r.uncertain);
        if (!hit)
            misses.push_back(desc + " (" + suffixes[i % 5] + "): got " + (r.ok ? r.keyId.toStdString() : "nothing") +
                             ", want " + expected.toStdString() + (r.uncertain ? ", uncertain" : ""));
    }

    printTally("all", all);
    printTally("major", majors);
    printTally("minor (relative major)", minors);
    printTally("with drums", drums);
    printTally("detuned up to 30 c", detuned);
    printTally("no drums, in tune", plain);
    for (const auto& [name, t] : byInstrument)
        printTally(name.c_str(), t);
    for (const auto& [name, t] : byVoicing)
        printTally(name.c_str(), t);
    for (const auto& [name, t] : byOctave)
        printTally(name.c_str(), t);
    for (const auto& [name, t] : byProgression)
        printTally(name.c_str(), t);
    std::printf("  misses:\n");
    for (const std::string& m : misses)
        std::printf("    %s\n", m.c_str());
    std::printf("  CPU time, short pieces: detection %.1f ms per song, plain decode %.1f ms, ratio %.2f "
                "(%.0fx faster than real time; generating took %.1f s)\n",
                1000.0 * detectTime / pieces.size(), 1000.0 * decodeTime / pieces.size(), detectTime / decodeTime,
                audioSeconds / detectTime, genTime);

    // Full-length songs: detection stops at 90 s whatever the length.
    std::printf("CPU time per full-length song (3 minutes; detection reads 90 s), best of 3:\n");
    const char* const longSuffixes[] = {"mp3", "flac", "wav", "m4a"};
    for (const char* suffix : longSuffixes) {
        kfx::Piece p;
        p.tonic = 7;
        p.degrees = {1, 6, 4, 5};
        p.voicing = kfx::Voicing::Melody;
        p.instrument = kfx::Instrument::Piano;
        p.drums = true;
        p.seconds = 180.0;
        const std::string path = kfx::write(std::string("long.") + suffix, p);
        double best = 1e9, bestRef = 1e9;
        QString key;
        for (int rep = 0; rep < 3; ++rep) {
            const double t0 = cpuSeconds();
            key = detectKeyFromFile(QString::fromStdString(path)).keyId;
            best = std::min(best, cpuSeconds() - t0);
            bestRef = std::min(bestRef, referenceDecode(path));
        }
        std::printf("  %-4s detection %6.1f ms, plain decode of the same 90 s %6.1f ms, ratio %.2f, "
                    "analysis alone %.1f ms (%s)\n",
                    suffix, 1000.0 * best, 1000.0 * bestRef, best / bestRef, 1000.0 * (best - bestRef),
                    key.toStdString().c_str());
    }
    return 0;
}
