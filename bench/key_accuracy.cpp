// Key and tuning estimation on generated music in every key, side by side with
// the first (reference) estimator, and the time per song against a plain
// decode of the same audio measured in the same run.
//
// Two sets of pieces come from two fixed seeds: the development set, and a
// held-out set drawn the same way that nobody looks at while working on the
// method. Usage: bench_key_accuracy [--dev-only] [--misses]
#include "ff_pcm.h"
#include "key/key_detector.h"
#include "key/key_id.h"
#include "key/reference_key_detector.h"

#include "fixtures.h"
#include "key_fixtures.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using kfx::kDevelopmentSeed;
using kfx::kHeldOutSeed;

// Indexed by int(p.instrument) when grouping, so the order here must follow the values of
// kfx::Instrument.
const char* const kInstrumentNames[] = {"sine", "saw", "square", "piano", "organ", "strings"};
// Indexed by int(p.voicing) in the same way, so the order must follow kfx::Voicing.
const char* const kVoicingNames[] = {"block", "open", "arpeggio", "melody"};

// CPU time of this process: the machine is shared, so wall time is noisy.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Seconds and nanoseconds folded into one double, so two readings subtract directly.
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// What detection has to do anyway: decode the first 90 s to mono floats.
double referenceDecode(const std::string& path)
{
    // The clock starts before the open, so probing the file and setting up the decoder count
    // toward the decode time.
    const double t0 = cpuSeconds();
    FfPcm reader;
    if (reader.openPathUtf8(path.c_str(), 1) != 0)
        return -1.0;
    // The same frame budget the detector reads: 90 s at 44.1 kHz is 3,969,000 frames.
    const uint64_t want = uint64_t(reader.sampleRate()) * keydetect::kMaxSeconds;
    std::vector<float> buf(keydetect::kReadBlock);
    uint64_t total = 0, got = 0;
    do {
        // Reset before each read, so a read that writes nothing into got ends the loop instead of
        // repeating the previous count.
        got = 0;
        // Asks for at most what is left, so the last read stops exactly at want; a file shorter
        // than that ends the loop when a read returns no frames.
        reader.readFrames(buf.data(), std::min<uint64_t>(buf.size(), want - total), &got);
        total += got;
    } while (got > 0 && total < want);
    return cpuSeconds() - t0;
}

// Counts for one group of pieces; uncertainWrong is the part of the flagged pieces that the
// detector also got wrong.
struct Tally {
    int count = 0;
    int exact = 0;    // detector
    int refExact = 0; // reference estimator
    int uncertain = 0;
    int uncertainWrong = 0;
    void add(bool hit, bool refHit, bool unsure)
    {
        ++count;
        exact += hit;
        refExact += refHit;
        uncertain += unsure;
        uncertainWrong += unsure && !hit;
    }
};

// An empty group prints nothing, which also keeps the percentages from dividing by zero.
void printTally(const std::string& label, const Tally& t)
{
    if (t.count == 0)
        return;
    std::printf("  %-26s %3d pieces: detector %5.1f %%, reference %5.1f %%; flagged uncertain %d (%d of them wrong)\n",
                label.c_str(), t.count, 100.0 * t.exact / t.count, 100.0 * t.refExact / t.count, t.uncertain,
                t.uncertainWrong);
}

// Each drawn piece is written to a file, run through both estimators under CPU timing, deleted,
// and then added to the overall tally and to one tally for each of its traits.
void runSet(const char* name, unsigned seed, bool showMisses)
{
    const std::vector<kfx::DrawnPiece> pieces = kfx::drawReferenceSet(seed);
    std::printf("%s set (seed %u): %zu generated pieces of 16-22 s\n", name, seed, pieces.size());
    Tally all;
    std::map<std::string, Tally> groups;
    std::vector<std::string> misses;
    double tuningError = 0.0, refTime = 0.0, detectTime = 0.0;
    int tuningUnknown = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const kfx::Piece& p = pieces[i].piece;
        const std::string path =
            kfx::write(std::string(name) + "_piece" + std::to_string(i) + "." + pieces[i].suffix, p);
        if (path.empty()) {
            std::printf("could not write piece %zu\n", i);
            continue;
        }
        const QString qpath = QString::fromStdString(path);
        double t0 = cpuSeconds();
        // Both estimators read the same file before it is removed, so their times cover the same
        // audio.
        const KeyDetectionResult r = detectKeyFromFile(qpath);
        detectTime += cpuSeconds() - t0;
        t0 = cpuSeconds();
        const KeyDetectionResult ref = keyref::detectKeyFromFile(qpath);
        refTime += cpuSeconds() - t0;
        QFile::remove(qpath);

        // A hit needs ok and a keyId equal to this id, built from the drawn tonic and mode.
        const QString expected = majorKeyId(keyIdFromParts(p.tonic, p.minor));
        const bool hit = r.ok && r.keyId == expected;
        const bool refHit = ref.ok && ref.keyId == expected;
        all.add(hit, refHit, r.uncertain);
        // Each piece lands in eight groups, so the group counts overlap and add up to far more
        // than the total.
        auto group = [&](const std::string& g) { groups[g].add(hit, refHit, r.uncertain); };
        group(p.minor ? (p.harmonicMinor ? "harmonic minor" : "natural minor") : "major");
        group(p.detuneCents != 0.0 ? "detuned (up to 40 c)" : "in tune");
        group(p.drums ? "with drums" : "without drums");
        group(p.bass ? "with a low bass line" : "without bass line");
        group(std::string("instrument ") + kInstrumentNames[int(p.instrument)]);
        group(std::string("voicing ") + kVoicingNames[int(p.voicing)]);
        group("format " + pieces[i].suffix);
        group("tonic in octave " + std::to_string(p.octave));

        // Only pieces with an estimate add to the error: an estimate of +12.5 c on a piece detuned
        // by +20 c adds 7.5.
        if (r.tuningKnown)
            tuningError += std::abs(r.tuningCents - p.detuneCents);
        else
            ++tuningUnknown;
        // A piece is listed when the key is wrong, or when the key is right but the tuning is off
        // by more than 10 c.
        if (!hit || (r.tuningKnown && std::abs(r.tuningCents - p.detuneCents) > 10.0)) {
            char tuning[64];
            // Used only when tuningKnown; otherwise the line says the tuning is unknown.
            std::snprintf(tuning, sizeof tuning, ", tuning %+.1f c", r.tuningCents);
            misses.push_back(kfx::describe(p) + " (" + pieces[i].suffix + "): got " +
                             (r.ok ? r.keyId.toStdString() : "nothing") + ", want " + expected.toStdString() +
                             (r.uncertain ? ", uncertain" : "") + (r.tuningKnown ? tuning : ", tuning unknown"));
        }
    }
    printTally("all", all);
    // These groups print first, in this order, and are then erased, so the loop below prints only
    // the remaining groups, in the map's alphabetical order.
    const char* const order[] = {"major", "natural minor", "harmonic minor", "in tune", "detuned (up to 40 c)",
                                 "with drums", "without drums", "with a low bass line", "without bass line"};
    for (const char* g : order) {
        // groups[g] inserts an empty tally for a group no piece reached; printTally skips it and
        // the erase removes it.
        printTally(g, groups[g]);
        groups.erase(g);
    }
    for (const auto& [g, t] : groups)
        printTally(g, t);
    // The mean covers only pieces with an estimate, and prints 0 when none has one.
    const int known = int(pieces.size()) - tuningUnknown;
    std::printf("  tuning: mean absolute error %.2f cents over %d pieces (%d without an estimate)\n",
                known ? tuningError / known : 0.0, known, tuningUnknown);
    std::printf("  CPU time per piece: detector %.1f ms, reference %.1f ms\n", 1000.0 * detectTime / pieces.size(),
                1000.0 * refTime / pieces.size());
    if (showMisses) {
        std::printf("  misses and tuning errors over 10 c:\n");
        for (const std::string& m : misses)
            std::printf("    %s\n", m.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool devOnly = false, showMisses = false;
    for (int i = 1; i < argc; ++i) {
        devOnly |= std::strcmp(argv[i], "--dev-only") == 0;
        showMisses |= std::strcmp(argv[i], "--misses") == 0;
    }
    runSet("development", kDevelopmentSeed, showMisses);
    if (!devOnly)
        runSet("held-out", kHeldOutSeed, false); // never list its pieces: it must stay unseen

    // Full-length songs: detection stops at 90 s whatever the length.
    std::printf("CPU time per 3-minute song (detection reads 90 s), best of 3:\n");
    const char* const longSuffixes[] = {"mp3", "flac", "wav", "m4a"};
    for (const char* suffix : longSuffixes) {
        // The fields not set here keep kfx::Piece's defaults; only the length and the container
        // differ between the four files.
        kfx::Piece p;
        p.tonic = 7;
        p.degrees = {1, 6, 4, 5};
        p.voicing = kfx::Voicing::Melody;
        p.instrument = kfx::Instrument::Piano;
        p.drums = true;
        p.bass = true;
        p.seconds = 180.0;
        const std::string path = kfx::write(std::string("long.") + suffix, p);
        double best = 1e9, bestRef = 1e9, bestDecode = 1e9;
        QString key;
        // Each measure keeps its own best of three runs; key holds the detector's answer from the
        // last run.
        for (int rep = 0; rep < 3; ++rep) {
            double t0 = cpuSeconds();
            key = detectKeyFromFile(QString::fromStdString(path)).keyId;
            best = std::min(best, cpuSeconds() - t0);
            t0 = cpuSeconds();
            keyref::detectKeyFromFile(QString::fromStdString(path));
            bestRef = std::min(bestRef, cpuSeconds() - t0);
            bestDecode = std::min(bestDecode, referenceDecode(path));
        }
        // Both estimators are shown as a multiple of the plain decode: a detector at 120 ms
        // against a decode at 80 ms prints 1.50x.
        std::printf("  %-4s detector %6.1f ms (%.2fx a plain decode of the same 90 s, %6.1f ms); "
                    "reference estimator %6.1f ms (%.2fx); %s\n",
                    suffix, 1000.0 * best, best / bestDecode, 1000.0 * bestDecode, 1000.0 * bestRef,
                    bestRef / bestDecode, key.toStdString().c_str());
    }
    return 0;
}
