// Key estimates on real recordings that must agree with themselves: each piece
// of the set made by bench/key_consistency_prepare.sh (first 90 s of game and
// demo music from Debian packages) is compared with copies changed by an
// independent tool (ffmpeg's rubberband filter). Transposed copies must move
// the estimate by exactly the shift; slowed or sped-up copies must keep it.
// Counted two ways: the single key each estimate names, and the keys the
// window shows (an unsure estimate shows two, "≈D/A?"), where a pair is
// consistent when its two showings name a common key, so both can be right.
// Beside it: exact accuracy on the generated reference set, and the CPU time
// the key thread spends per song (on the packaged file, reading its first 90 s).
//
// Usage: bench_key_consistency [cache-dir] [--pieces] [--no-generated] [--explain ID] [--scores]
//   cache-dir defaults to build/key_consistency; run the prepare script first.
//   --explain prints what the estimates of one piece and its copies rest on.
//   --scores prints every file's key scores and chroma, for trying rules offline.
#include "key/key_detector.h"
#include "key/key_id.h"

#include "key_fixtures.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Change {
    const char* name;  // file name part written by the prepare script
    const char* label;
    int semitones;     // how far the estimate must move
};
const Change kChanges[] = {
    {"up1", "+1 semitone", 1},   {"up2", "+2 semitones", 2}, {"down3", "-3 semitones", -3},
    {"tempo80", "80 % tempo", 0}, {"tempo120", "120 % tempo", 0},
};

std::string shownText(const KeyDetectionResult& r)
{
    return estimatedKeyLabel(r.keyId, r.uncertain, r.alternativeKeyId).mid(1).toStdString();
}

int tonicOf(const KeyDetectionResult& r)
{
    const MusicalKey k = parseKeyId(r.keyId);
    return r.ok && k.valid ? k.tonic : -1;
}

// The keys the window shows for an estimate, as tonics: one, or two when unsure.
std::vector<int> shownTonics(const KeyDetectionResult& r)
{
    std::vector<int> out;
    if (tonicOf(r) < 0)
        return out;
    out.push_back(tonicOf(r));
    const MusicalKey alt = parseKeyId(r.alternativeKeyId);
    if (r.uncertain && alt.valid && alt.tonic != out.front())
        out.push_back(alt.tonic);
    return out;
}

bool shareAKey(const std::vector<int>& base, const std::vector<int>& copy, int semitones)
{
    for (int b : base)
        for (int c : copy)
            if (c == ((b + semitones) % 12 + 12) % 12)
                return true;
    return false;
}

struct Tally {
    int pairs = 0;
    int consistent = 0;
    int shownConsistent = 0;   // the window's showings share a key
    int flagged = 0;           // either estimate uncertain
    int flaggedConsistent = 0;
};

// Exact accuracy on one generated set; pieces are written once into dir.
double generatedAccuracy(unsigned seed, const fs::path& dir, int* count, int* twoKeys)
{
    fs::create_directories(dir);
    const std::vector<kfx::DrawnPiece> pieces = kfx::drawReferenceSet(seed);
    int exact = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string name = "set" + std::to_string(seed) + "_" + std::to_string(i) + "." + pieces[i].suffix;
        const fs::path cached = dir / name;
        if (!fs::exists(cached)) {
            const std::string made = kfx::write(name, pieces[i].piece);
            if (made.empty())
                continue;
            fs::copy_file(made, cached, fs::copy_options::overwrite_existing);
            fs::remove(made);
        }
        const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(cached.string()));
        const kfx::Piece& p = pieces[i].piece;
        exact += r.ok && r.keyId == majorKeyId(keyIdFromParts(p.tonic, p.minor));
        *twoKeys += shownTonics(r).size() > 1;
    }
    *count = int(pieces.size());
    return pieces.empty() ? 0.0 : 100.0 * exact / double(pieces.size());
}

// Chroma and the best scores of a piece and each copy, turned back by the
// copy's shift so that the columns line up.
void explain(const fs::path& cache, const std::string& id)
{
    std::vector<std::pair<std::string, int>> files = {{"orig", 0}};
    for (const Change& c : kChanges)
        files.emplace_back(c.name, c.semitones);
    for (const auto& [name, shift] : files) {
        const keydetect::Analysis a =
            keydetect::analyzeFile(QString::fromStdString((cache / (id + "." + name + ".flac")).string()));
        if (!a.ok)
            continue;
        double sum = 0.0;
        for (double v : a.chroma)
            sum += v;
        std::printf("%-9s tuning %+5.1f c  chroma", name.c_str(), a.tuning.cents);
        for (int i = 0; i < 12; ++i)
            std::printf(" %4.1f", 100.0 * a.chroma[size_t((i + shift + 12) % 12)] / sum);
        std::vector<std::pair<double, std::string>> ranked;
        for (int t = 0; t < 12; ++t) {
            const int back = (t - shift + 24) % 12;
            ranked.emplace_back(a.scores.major[size_t(t)], keyDisplayName(keyIdFromParts(back, false)).toStdString());
            ranked.emplace_back(a.scores.minor[size_t(t)], std::string(kTonics[size_t(back)]) + "m");
        }
        std::sort(ranked.rbegin(), ranked.rend());
        std::printf("  best");
        for (int i = 0; i < 4; ++i)
            std::printf(" %s %.3f", ranked[size_t(i)].second.c_str(), ranked[size_t(i)].first);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    fs::path cache = fs::path(SORVANE_BUILD_DIR) / "key_consistency";
    bool listPieces = false, generated = true, dumpScores = false;
    std::vector<std::string> explainIds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--explain") == 0 && i + 1 < argc)
            explainIds.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--pieces") == 0)
            listPieces = true;
        else if (std::strcmp(argv[i], "--no-generated") == 0)
            generated = false;
        else if (std::strcmp(argv[i], "--scores") == 0)
            dumpScores = true;
        else
            cache = argv[i];
    }
    if (dumpScores) {
        // One line per file: piece, copy, chroma spread, the 12 major ids'
        // scores, the 12 major and 12 minor keys' scores, the chroma.
        std::ifstream l(cache / "pieces.txt");
        for (std::string line; std::getline(l, line);) {
            const std::string id = line.substr(0, line.find('|'));
            for (const char* name : {"orig", "up1", "up2", "down3", "tempo80", "tempo120"}) {
                const keydetect::Analysis a = keydetect::analyzeFile(QString::fromStdString((cache / (id + "." + name + ".flac")).string()));
                std::printf("%s %s %.4f", id.c_str(), name, keydetect::chromaSpread(a.chroma));
                for (int t = 0; t < 12; ++t)
                    std::printf(" %.5f", std::max(a.scores.major[size_t(t)], a.scores.minor[size_t((t + 9) % 12)]));
                for (int t = 0; t < 12; ++t)
                    std::printf(" %.5f", a.scores.major[size_t(t)]);
                for (int t = 0; t < 12; ++t)
                    std::printf(" %.5f", a.scores.minor[size_t(t)]);
                for (int t = 0; t < 12; ++t)
                    std::printf(" %.5f", a.chroma[size_t(t)]);
                std::printf("\n");
            }
        }
        return 0;
    }
    if (!explainIds.empty()) {
        for (const std::string& id : explainIds) {
            std::printf("%s (keys named at the original's pitch; m: minor)\n", id.c_str());
            explain(cache, id);
        }
        return 0;
    }
    std::ifstream list(cache / "pieces.txt");
    if (!list) {
        std::fprintf(stderr, "no %s: run bench/key_consistency_prepare.sh first\n",
                     (cache / "pieces.txt").c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> pieces; // id, packaged file
    for (std::string line; std::getline(list, line);) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos)
            pieces.emplace_back(line.substr(0, bar), line.substr(bar + 1));
    }

    std::map<std::string, Tally> tallies;
    Tally all;
    int originalsFlagged = 0, originalsTwoKeys = 0, failed = 0;
    double timeSum = 0.0, timeMax = 0.0;
    std::string worst;
    for (const auto& [id, source] : pieces) {
        // Time on the packaged file: what the key thread reads and decodes.
        const double t0 = cpuSeconds();
        detectKeyFromFile(QString::fromStdString(source));
        const double spent = cpuSeconds() - t0;
        timeSum += spent;
        if (spent > timeMax) {
            timeMax = spent;
            worst = id;
        }

        const KeyDetectionResult base = detectKeyFromFile(QString::fromStdString((cache / (id + ".orig.flac")).string()));
        const int baseTonic = tonicOf(base);
        originalsFlagged += base.uncertain;
        if (baseTonic < 0)
            ++failed;
        originalsTwoKeys += shownTonics(base).size() > 1;
        std::string row = id + ": " + (baseTonic < 0 ? "-" : shownText(base));
        for (const Change& c : kChanges) {
            const fs::path path = cache / (id + "." + c.name + ".flac");
            if (!fs::exists(path))
                continue;
            const KeyDetectionResult r = detectKeyFromFile(QString::fromStdString(path.string()));
            const int tonic = tonicOf(r);
            const bool ok = baseTonic >= 0 && tonic >= 0 && tonic == ((baseTonic + c.semitones) % 12 + 12) % 12;
            const bool flagged = base.uncertain || r.uncertain;
            const bool shownOk = shareAKey(shownTonics(base), shownTonics(r), c.semitones);
            for (Tally* t : {&tallies[c.name], &all}) {
                ++t->pairs;
                t->consistent += ok;
                t->shownConsistent += shownOk;
                t->flagged += flagged;
                t->flaggedConsistent += flagged && ok;
            }
            row += std::string("  ") + c.name + " " + (tonic < 0 ? "-" : shownText(r)) +
                   (ok ? "" : shownOk ? " (~)" : " (x)");
        }
        if (listPieces)
            std::printf("  %s\n", row.c_str());
    }

    std::printf("Real music: %zu pieces (first 90 s), %d without an estimate, %d flagged uncertain, %d shown with two keys\n",
                pieces.size(), failed, originalsFlagged, originalsTwoKeys);
    std::printf("  (x): the shown keys disagree; (~): the single keys disagree, the shown keys share one\n");
    std::printf("  %-14s %6s %19s %19s   %s\n", "change", "pairs", "shown keys agree", "single key agrees",
                "pairs flagged uncertain (single agrees)");
    auto row = [](const char* label, const Tally& t) {
        const double n = t.pairs ? double(t.pairs) : 1.0;
        std::printf("  %-14s %6d %10d %7.1f%% %10d %7.1f%%   %d (%d)\n", label, t.pairs, t.shownConsistent,
                    100.0 * t.shownConsistent / n, t.consistent, 100.0 * t.consistent / n, t.flagged,
                    t.flaggedConsistent);
    };
    for (const Change& c : kChanges)
        row(c.label, tallies[c.name]);
    row("overall", all);
    const int certain = all.pairs - all.flagged;
    if (certain > 0)
        std::printf("  pairs where neither estimate is flagged: %d of %d consistent (%.1f %%)\n",
                    all.consistent - all.flaggedConsistent, certain,
                    100.0 * (all.consistent - all.flaggedConsistent) / certain);
    if (!pieces.empty())
        std::printf("CPU time per song on the key thread: mean %.0f ms, max %.0f ms (%s)\n",
                    1000.0 * timeSum / double(pieces.size()), 1000.0 * timeMax, worst.c_str());

    if (generated) {
        int n = 0, twoDev = 0, twoHeld = 0;
        const double dev = generatedAccuracy(kfx::kDevelopmentSeed, cache / "generated", &n, &twoDev);
        std::printf("Generated reference set, exact key: development %.1f %% of %d", dev, n);
        const double held = generatedAccuracy(kfx::kHeldOutSeed, cache / "generated", &n, &twoHeld);
        std::printf(", held-out %.1f %% of %d; shown with two keys: %d and %d\n", held, n, twoDev, twoHeld);
    }
    return 0;
}
