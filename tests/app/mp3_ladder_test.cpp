// The practice ladder: the A/B section repeated at rising tempos, a count-in
// of four clicks before each step, checked by decoding the MP3 and timing
// what a listener hears.
#include "export/mp3_exporter.h"

#include "analysis.h"
#include "fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kGapSeconds = 0.1;

// A 440 Hz tone with a silent 100 ms gap every 2 s, so every repetition of a
// section that starts on a gap can be found in the export.
std::string gappedTone()
{
    const std::string path = fx::pathFor("ladder_gapped.wav");
    const std::string expr = "aevalsrc=if(lt(mod(t\\,2)\\,0.1)\\,0\\,0.5*sin(2*PI*440*t)):s=44100:d=7";
    return fx::ffmpeg({"-f", "lavfi", "-i", expr, "-ac", "2", path}) ? path : std::string();
}

struct Sound {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// Stretches of sound, in seconds, from a 5 ms loudness envelope.
std::vector<Sound> soundRuns(const std::vector<float>& mono, int rate)
{
    const size_t win = size_t(rate) / 200;
    std::vector<Sound> runs;
    bool on = false;
    for (size_t i = 0; i + win <= mono.size(); i += win) {
        const bool loud = an::rms(mono.data() + i, win) > 0.04;
        const double t = double(i) / rate;
        if (loud && !on)
            runs.push_back({t, t});
        if (loud)
            runs.back().end = t + double(win) / rate;
        on = loud;
    }
    return runs;
}

struct Outcome {
    bool ok = false;
    QString message;
    std::vector<int> progress;
};

Outcome run(const ExportJob& job, bool cancelAtFirstProgress = false)
{
    Outcome out;
    Mp3Exporter exporter;
    QObject::connect(&exporter, &Mp3Exporter::progress, [&](int p) {
        out.progress.push_back(p);
        if (cancelAtFirstProgress)
            exporter.cancel();
    });
    QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool ok, const QString& message) {
        out.ok = ok;
        out.message = message;
    });
    exporter.run(job);
    return out;
}

ExportJob ladderJob(const std::string& in, const QString& out)
{
    ExportJob job;
    job.inputPath = QString::fromStdString(in);
    job.outputPath = out;
    job.startMs = 2000;
    job.endMs = 4000;
    job.pitchSemiTones = 2;
    job.ladder = true;
    job.ladderFromPercent = 80;
    job.ladderToPercent = 100;
    job.ladderStepPercent = 10;
    job.ladderRepeats = 2;
    job.clickBpm = 120;
    return job;
}

TEST(PracticeLadder, TemposRunFromFirstToLastAndTheLastStepIsAlwaysTheTarget)
{
    struct Case {
        int from, to, step;
        QList<int> expected;
    };
    const Case cases[] = {
        {80, 100, 10, {80, 90, 100}},
        {70, 100, 7, {70, 77, 84, 91, 98, 100}},
        {100, 80, 10, {100, 90, 80}},
        {100, 100, 5, {100}},
        {80, 100, 0, {}},   // no step
        {20, 100, 10, {}},  // below the slowest tempo
        {25, 225, 1, {}},   // 201 steps
    };
    for (const Case& c : cases)
        EXPECT_EQ(ladderTempos(c.from, c.to, c.step), c.expected) << c.from << "->" << c.to << " by " << c.step;
}

TEST(PracticeLadder, StepsHaveTheStretchedLengthAfterFourClicksAtTheSetBpmAndKeepTheKey)
{
    const std::string in = gappedTone();
    ASSERT_FALSE(in.empty());
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("ladder.mp3");
    const ExportJob job = ladderJob(in, mp3);
    const Outcome r = run(job);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.progress.back(), 100);

    const an::Decoded d = an::decode(mp3.toStdString());
    ASSERT_EQ(d.rate, 44100);
    const std::vector<float> mono = an::mixdown(d.samples, d.channels);
    // The stretcher's splices may leave a crumb of tone in a gap just before the tone returns.
    std::vector<Sound> runs;
    const std::vector<Sound> all = soundRuns(mono, d.rate);
    for (size_t k = 0; k < all.size(); ++k) {
        const bool crumb = all[k].length() < 0.3 && k + 1 < all.size() && all[k + 1].length() >= 0.3 &&
                           all[k + 1].start - all[k].end < 0.1;
        if (!crumb)
            runs.push_back(all[k]);
    }

    const double beat = 60.0 / job.clickBpm;
    const double expectedHz = 440.0 * std::pow(2.0, 2.0 / 12.0);
    const int tempos[] = {80, 90, 100};
    size_t i = 0;
    for (const int tempo : tempos) {
        SCOPED_TRACE("step " + std::to_string(tempo) + " %");
        const double segment = 2.0 * 100.0 / tempo; // 2.5 s, 2.22 s, 2.0 s
        const double gap = kGapSeconds * 100.0 / tempo;
        ASSERT_LE(i + 4 + 2, runs.size());
        for (int c = 0; c < 4; ++c) {
            EXPECT_LT(runs[i + c].length(), 0.06) << "click " << c;
            if (c > 0) {
                EXPECT_NEAR(runs[i + c].start - runs[i + c - 1].start, beat, 0.011) << "click " << c;
            }
        }
        // The section starts on the beat after the fourth click, with its gap.
        const Sound& first = runs[i + 4];
        const Sound& second = runs[i + 5];
        EXPECT_NEAR(first.start - gap - runs[i + 3].start, beat, 0.03);
        EXPECT_NEAR(second.start - first.start, segment, 0.03);
        EXPECT_NEAR(second.end - (second.start - gap), segment, 0.03);
        for (const Sound& rep : {first, second}) {
            const size_t mid = size_t((rep.start + rep.length() / 2 - 0.5) * d.rate);
            const std::vector<float> part(mono.begin() + long(mid), mono.begin() + long(mid + d.rate));
            EXPECT_LT(std::abs(an::cents(an::dominantFrequency(part, d.rate), expectedHz)), 3.0);
        }
        i += 6;
    }
    EXPECT_EQ(i, runs.size()) << "nothing after the last step";
}

// Rubber Band smears an onset and an end by some milliseconds (its price for
// not doubling attacks), so a step's last tone may touch the next click: the
// steps are found where the layout puts them, not by the silences between.
TEST(PracticeLadder, HighQualityStepsKeepTheLayoutAndTheKey)
{
    const std::string in = gappedTone();
    ASSERT_FALSE(in.empty());
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("ladder_high.mp3");
    ExportJob job = ladderJob(in, mp3);
    job.highQualityStretch = true;
    const Outcome r = run(job);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    const an::Decoded d = an::decode(mp3.toStdString());
    ASSERT_EQ(d.rate, 44100);
    const std::vector<float> mono = an::mixdown(d.samples, d.channels);
    const double beat = 60.0 / job.clickBpm;
    const double expectedHz = 440.0 * std::pow(2.0, 2.0 / 12.0);
    double stepStart = 0;
    for (const int tempo : {80, 90, 100}) {
        SCOPED_TRACE("step " + std::to_string(tempo) + " %");
        const double segment = 2.0 * 100.0 / tempo;
        for (int rep = 0; rep < job.ladderRepeats; ++rep) {
            const double mid = stepStart + 4 * beat + rep * segment + segment / 2;
            const size_t from = size_t((mid - 0.5) * d.rate);
            ASSERT_LE(from + size_t(d.rate), mono.size());
            const std::vector<float> part(mono.begin() + long(from), mono.begin() + long(from + size_t(d.rate)));
            EXPECT_LT(std::abs(an::cents(an::dominantFrequency(part, d.rate), expectedHz)), 3.0) << "repeat " << rep;
        }
        // The count-in of the step is where the layout says: clicks on the beat.
        for (int c = 0; c < 4; ++c) {
            const size_t at = size_t((stepStart + c * beat) * d.rate);
            double peak = 0;
            for (size_t k = at; k < at + size_t(0.06 * d.rate) && k < mono.size(); ++k)
                peak = std::max(peak, double(std::abs(mono[k])));
            EXPECT_GT(peak, 0.1) << "click " << c;
        }
        stepStart += 4 * beat + job.ladderRepeats * segment;
    }
    // The whole file is as long as the steps (the encoder adds a few ms of padding).
    EXPECT_NEAR(double(mono.size()) / d.rate, stepStart, 0.06);
}

TEST(PracticeLadder, CancelAndBadSettingsLeaveNoFile)
{
    const std::string in = gappedTone();
    ASSERT_FALSE(in.empty());
    QTemporaryDir dir;
    const QString mp3 = dir.filePath("ladder.mp3");

    const Outcome cancelled = run(ladderJob(in, mp3), true);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.message, QStringLiteral("已取消导出"));

    struct Case {
        const char* what;
        void (*spoil)(ExportJob&);
        const char* message;
    };
    const Case cases[] = {
        {"no repeats", [](ExportJob& j) { j.ladderRepeats = 0; }, "阶梯练习设置无效"},
        {"click too slow", [](ExportJob& j) { j.clickBpm = 10; }, "阶梯练习设置无效"},
        {"no step", [](ExportJob& j) { j.ladderStepPercent = 0; }, "阶梯练习设置无效"},
        {"no section", [](ExportJob& j) { j.endMs = 0; }, "导出区间无效"},
        {"section past the end", [](ExportJob& j) { j.startMs = 60000, j.endMs = 62000; }, "导出区间无效"},
    };
    for (const Case& c : cases) {
        ExportJob job = ladderJob(in, mp3);
        c.spoil(job);
        const Outcome r = run(job);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.message, QString::fromUtf8(c.message)) << c.what;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
