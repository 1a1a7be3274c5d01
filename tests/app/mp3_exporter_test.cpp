#include "export/mp3_exporter.h"

#include "analysis.h"
#include "fixtures.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>

namespace {

struct Outcome {
    bool ok = false;
    QString message;
    std::vector<int> progress;
    int finishedCount = 0;
};

// Runs the job on this thread; onProgress may act on the exporter mid-run.
Outcome runJob(const ExportJob& job, const std::function<void(Mp3Exporter&, int)>& onProgress = {})
{
    Outcome out;
    Mp3Exporter exporter;
    QObject::connect(&exporter, &Mp3Exporter::progress, [&](int p) {
        out.progress.push_back(p);
        if (onProgress)
            onProgress(exporter, p);
    });
    QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool ok, const QString& message) {
        out.ok = ok;
        out.message = message;
        ++out.finishedCount;
    });
    exporter.run(job);
    return out;
}

ExportJob jobFor(const std::string& in, const QString& out, int kbps = 192)
{
    ExportJob job;
    job.inputPath = QString::fromStdString(in);
    job.outputPath = out;
    job.bitrateKbps = kbps;
    return job;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The MP3 as a player reads it: every frame header from the first byte to
// the last, nothing else in between.
struct Mp3Layout {
    int frames = 0;
    std::set<int> bitrates;
    std::string fault; // first structural problem, empty when none
    double seconds() const { return frames * 1152.0 / 44100.0; }
};

Mp3Layout scanMp3(const QByteArray& data)
{
    static const int kMpeg1L3Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    Mp3Layout out;
    const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype n = data.size();
    if (n >= 3 && std::memcmp(b, "ID3", 3) == 0) {
        out.fault = "ID3v2 tag";
        return out;
    }
    qsizetype pos = 0;
    while (pos < n) {
        if (n - pos < 4) {
            out.fault = "trailing bytes at " + std::to_string(pos);
            return out;
        }
        const uint32_t h = uint32_t(b[pos]) << 24 | uint32_t(b[pos + 1]) << 16 | uint32_t(b[pos + 2]) << 8 | b[pos + 3];
        const std::string at = " at " + std::to_string(pos);
        if ((h >> 21) != 0x7FF) {
            out.fault = (std::memcmp(b + pos, "TAG", 3) == 0 ? "ID3v1 tag" : "no frame sync") + at;
            return out;
        }
        if (((h >> 19) & 3) != 3 || ((h >> 17) & 3) != 1) {
            out.fault = "not MPEG-1 Layer III" + at;
            return out;
        }
        if (((h >> 10) & 3) != 0) {
            out.fault = "not 44100 Hz" + at;
            return out;
        }
        if (((h >> 6) & 3) != 1) {
            out.fault = "not joint stereo" + at;
            return out;
        }
        const int kbps = kMpeg1L3Kbps[(h >> 12) & 15];
        if (kbps <= 0) {
            out.fault = "free or bad bit rate" + at;
            return out;
        }
        const qsizetype len = 144000 * kbps / 44100 + ((h >> 9) & 1);
        if (out.frames == 0) {
            const QByteArray first = data.mid(pos, len);
            if (first.contains("Xing") || first.contains("Info")) {
                out.fault = "Xing/Info frame";
                return out;
            }
        }
        if (pos + len > n) {
            out.fault = "truncated frame" + at;
            return out;
        }
        out.bitrates.insert(kbps);
        ++out.frames;
        pos += len;
    }
    return out;
}

// Middle second of the decoded export, as one mono signal.
double middleFrequency(const QString& mp3)
{
    const an::Decoded d = an::decode(mp3.toStdString());
    const size_t n = d.framesCount();
    if (d.rate <= 0 || n < size_t(d.rate))
        return 0.0;
    const auto mid = an::mixdown(an::frames(d.samples, d.channels, (n - d.rate) / 2, d.rate), d.channels);
    return an::dominantFrequency(mid, d.rate);
}

fx::Tone tone(double seconds, int rate = 44100, int channels = 2, double freq = 440.0)
{
    fx::Tone t;
    t.freq = freq;
    t.seconds = seconds;
    t.rate = rate;
    t.channels = channels;
    return t;
}

class Mp3ExporterTest : public ::testing::Test {
protected:
    QString out(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// ---- what comes out ----

struct FormatCase {
    const char* name;
    int rate;
    int channels;
    int kbps;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name << " at " << c.kbps << " kbps"; }

class Mp3ExporterFormats : public Mp3ExporterTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Mp3ExporterFormats, WholeSongIsConstantRateJointStereoAt44100WithoutTags)
{
    const FormatCase c = GetParam();
    const std::string in = fx::tone(c.name, tone(2.0, c.rate, c.channels));
    ExportJob job = jobFor(in, out("song.mp3"), c.kbps); // start 0 and end 0: the whole song
    const Outcome r = runJob(job);

    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("已导出 %1").arg(job.outputPath));
    EXPECT_EQ(r.finishedCount, 1);
    ASSERT_FALSE(r.progress.empty());
    EXPECT_EQ(r.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    EXPECT_GE(r.progress.front(), 0);

    const Mp3Layout mp3 = scanMp3(readAll(job.outputPath));
    EXPECT_EQ(mp3.fault, "");
    EXPECT_EQ(mp3.bitrates, std::set<int>{c.kbps});
    // LAME adds its encoder delay and pads the last frame: under 0.06 s.
    EXPECT_NEAR(mp3.seconds(), 2.0 + 0.03, 0.05);
    EXPECT_NEAR(an::cents(middleFrequency(job.outputPath), 440.0), 0.0, 2.0);
    EXPECT_EQ(entries(dir_.path()), QStringList{"song.mp3"});
}

// 32 kbit/s is the lowest rate the check lets through; mono is mixed up.
INSTANTIATE_TEST_SUITE_P(Inputs, Mp3ExporterFormats,
                         ::testing::Values(FormatCase{"in44.wav", 44100, 2, 32}, FormatCase{"in44.m4a", 44100, 2, 128},
                                           FormatCase{"in48.ogg", 48000, 2, 320},
                                           FormatCase{"in22mono.mp3", 22050, 1, 192},
                                           FormatCase{"in8mono.wav", 8000, 1, 160},
                                           FormatCase{"in192.flac", 192000, 2, 256}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST_F(Mp3ExporterTest, HalfTempoDoublesTheSectionAndKeepsThePitch)
{
    const std::string in = fx::tone("tempo.wav", tone(8.0));
    ExportJob job = jobFor(in, out("slow.mp3"));
    job.startMs = 1000;
    job.endMs = 7000;
    job.tempoPercent = 50;
    const Outcome r = runJob(job);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    const Mp3Layout mp3 = scanMp3(readAll(job.outputPath));
    EXPECT_EQ(mp3.fault, "");
    EXPECT_NEAR(mp3.seconds(), 12.0 + 0.03, 0.08);
    EXPECT_NEAR(an::cents(middleFrequency(job.outputPath), 440.0), 0.0, 2.0);
}

// "high" (Rubber Band) as playback uses it: the sounding length of an 8 s
// section follows the tempo within 0.2 %, and the key stays. The length is
// measured from the first to the last sounding sample, so the encoder's own
// delay and padding do not count.
TEST_F(Mp3ExporterTest, HighQualityStretchKeepsTheTempoWithinTwoTenthsOfAPercent)
{
    const std::string in = fx::tone("tempo_high.wav", tone(10.0));
    for (int tempo : {50, 75, 150}) {
        SCOPED_TRACE(testing::Message() << "tempo " << tempo);
        ExportJob job = jobFor(in, out(QStringLiteral("high%1.mp3").arg(tempo)), 256);
        job.startMs = 1000;
        job.endMs = 9000;
        job.tempoPercent = tempo;
        job.highQualityStretch = true;
        const Outcome r = runJob(job);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        const an::Decoded d = an::decode(job.outputPath.toStdString());
        ASSERT_GT(d.rate, 0);
        const std::vector<float> mono = an::mixdown(d.samples, d.channels);
        size_t first = an::firstAbove(mono, 0.05), last = 0;
        for (size_t i = 0; i < mono.size(); ++i)
            if (std::fabs(mono[i]) > 0.05f)
                last = i;
        ASSERT_NE(first, an::kNone);
        const double seconds = double(last + 1 - first) / d.rate;
        const double expected = 8.0 * 100.0 / tempo;
        std::printf("[ tempo    ] high %3d %%: %.4f s of %.4f s (%+.3f %%)\n", tempo, seconds, expected,
                    (seconds / expected - 1.0) * 100.0);
        EXPECT_NEAR(seconds / expected, 1.0, 0.002);
        EXPECT_NEAR(an::cents(middleFrequency(job.outputPath), 440.0), 0.0, 2.0);
    }
}

struct PitchCase {
    int semiTones;
    int cents;
    double expectedSemiTones; // cents are clamped to -50..50
};
void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.semiTones << " st " << c.cents << " ct"; }

class Mp3ExporterPitch : public Mp3ExporterTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(Mp3ExporterPitch, ShiftsTheKeyAndKeepsTheLength)
{
    const PitchCase c = GetParam();
    const std::string in = fx::tone("pitch.flac", tone(3.0));
    ExportJob job = jobFor(in, out("shifted.mp3"), 256);
    job.pitchSemiTones = c.semiTones;
    job.pitchCents = c.cents;
    for (bool high : {false, true}) {
        SCOPED_TRACE(high ? "high" : "standard");
        job.highQualityStretch = high;
        const Outcome r = runJob(job);
        ASSERT_TRUE(r.ok) << r.message.toStdString();

        const double expected = 440.0 * std::pow(2.0, c.expectedSemiTones / 12.0);
        EXPECT_NEAR(an::cents(middleFrequency(job.outputPath), expected), 0.0, 2.0);
        EXPECT_NEAR(scanMp3(readAll(job.outputPath)).seconds(), 3.0 + 0.03, 0.08);
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, Mp3ExporterPitch,
                         ::testing::Values(PitchCase{2, 30, 2.3}, PitchCase{-3, -80, -3.5}, PitchCase{0, 75, 0.5}));

// A stream that declares no length is exported to where its data ends; a
// section that starts past that end has nothing to export.
TEST_F(Mp3ExporterTest, StreamWithoutDeclaredLengthExportsToItsEnd)
{
    const std::string in = fx::undeclaredLength("raw.aac", tone(2.0));
    const Outcome r = runJob(jobFor(in, out("raw.mp3")));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.progress.back(), 100);
    EXPECT_NEAR(scanMp3(readAll(out("raw.mp3"))).seconds(), 2.0 + 0.03, 0.1);

    ExportJob late = jobFor(in, out("late.mp3"));
    late.startMs = 60000;
    late.endMs = 70000;
    EXPECT_EQ(runJob(late).message, QStringLiteral("导出区间无效"));
    EXPECT_FALSE(QFileInfo::exists(out("late.mp3")));
}

// A shift of the section start by k source frames must shift the output by
// exactly k * 44100 / 48000 frames: compared with the whole song's export,
// which went through the same processing and resampling.
TEST_F(Mp3ExporterTest, SectionOfA48kHzFlacStartsAtTheRightSample)
{
    const std::string in = fx::pathFor("noise48.flac");
    ASSERT_TRUE(fx::ffmpeg("-f lavfi -i anoisesrc=d=4:c=pink:r=48000:a=0.3:seed=7 -ac 2 -c:a flac " + in));

    ExportJob whole = jobFor(in, out("whole.mp3"), 320);
    ASSERT_TRUE(runJob(whole).ok);
    ExportJob section = whole;
    section.outputPath = out("section.mp3");
    section.startMs = 1500; // frame 72000, inside a FLAC block
    section.endMs = 3000;
    ASSERT_TRUE(runJob(section).ok);

    const auto w = an::mixdown(an::decode(whole.outputPath.toStdString()).samples, 2);
    const auto s = an::mixdown(an::decode(section.outputPath.toStdString()).samples, 2);
    const int expected = 72000 * 147 / 160; // 66150 at 44.1 kHz, whole frames: same resampler phase
    const int from = 4000, len = 16384, span = 400;
    ASSERT_GT(s.size(), size_t(from + len));
    ASSERT_GT(w.size(), size_t(expected + span + from + len));

    auto corr = [&](int lag) {
        double acc = 0;
        for (int k = from; k < from + len; ++k)
            acc += double(s[k]) * w[k + lag];
        return acc;
    };
    int best = expected - span;
    double bestCorr = corr(best);
    for (int lag = expected - span; lag <= expected + span; ++lag) {
        const double v = corr(lag);
        if (v > bestCorr) {
            bestCorr = v;
            best = lag;
        }
    }
    const double a = corr(best - 1), c = corr(best + 1);
    const double frac = 0.5 * (a - c) / (a - 2 * bestCorr + c);
    EXPECT_NEAR(best + frac, double(expected), 0.3);
}

// ---- what it refuses ----

struct ErrorCase {
    const char* label;
    std::function<ExportJob(const std::string& song, const QString& dir)> make;
    const char* message; // %1 is the output path
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.label; }

class Mp3ExporterErrors : public Mp3ExporterTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Mp3ExporterErrors, ReportsAndWritesNothing)
{
    const ErrorCase c = GetParam();
    const std::string song = fx::tone("err.wav", tone(2.0));
    const ExportJob job = c.make(song, dir_.path());
    const Outcome r = runJob(job);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.finishedCount, 1);
    QString expected = QString::fromUtf8(c.message);
    expected.replace(QLatin1String("%1"), job.outputPath);
    EXPECT_EQ(r.message, expected);
    EXPECT_EQ(entries(dir_.path()), QStringList{}) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3ExporterErrors,
    ::testing::Values(
        ErrorCase{"no input", [](const std::string&, const QString& d) { return jobFor("", d + "/o.mp3"); },
                  "未指定输入或输出文件"},
        ErrorCase{"no output", [](const std::string& s, const QString&) { return jobFor(s, ""); },
                  "未指定输入或输出文件"},
        ErrorCase{"31 kbps", [](const std::string& s, const QString& d) { return jobFor(s, d + "/o.mp3", 31); },
                  "码率无效"},
        ErrorCase{"missing input",
                  [](const std::string&, const QString& d) { return jobFor(fx::pathFor("nope.wav"), d + "/o.mp3"); },
                  "无法打开音频文件"},
        ErrorCase{"not audio",
                  [](const std::string&, const QString& d) {
                      return jobFor(fx::randomBytes("noise.bin", 20000), d + "/o.mp3");
                  },
                  "无法打开音频文件"},
        ErrorCase{"start past the end",
                  [](const std::string& s, const QString& d) {
                      ExportJob j = jobFor(s, d + "/o.mp3");
                      j.startMs = 5000;
                      return j;
                  },
                  "导出区间无效"},
        ErrorCase{"end before start",
                  [](const std::string& s, const QString& d) {
                      ExportJob j = jobFor(s, d + "/o.mp3");
                      j.startMs = 1500;
                      j.endMs = 1000;
                      return j;
                  },
                  "导出区间无效"},
        ErrorCase{"missing folder",
                  [](const std::string& s, const QString& d) { return jobFor(s, d + "/none/o.mp3"); }, "无法写入: %1"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(Mp3ExporterTest, FolderAsOutputIsUnwritable)
{
    const std::string song = fx::tone("err.wav", tone(2.0));
    QDir(dir_.path()).mkdir("x.mp3");
    const Outcome r = runJob(jobFor(song, out("x.mp3")));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, QStringLiteral("无法写入: %1").arg(out("x.mp3")));
    EXPECT_TRUE(QFileInfo(out("x.mp3")).isDir());
    EXPECT_EQ(entries(dir_.path()), QStringList{"x.mp3"});
}

// ---- files on disk ----

TEST_F(Mp3ExporterTest, CancelEndsWithinAChunkAndLeavesTheOldFile)
{
    const std::string in = fx::tone("long.flac", tone(8.0));
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an existing file" : "new file");
        const QString dest = out("cancel.mp3");
        if (existing) {
            ASSERT_TRUE(writeFile(dest, "keep me"));
        }
        int cancelledAt = -1;
        const Outcome r = runJob(jobFor(in, dest), [&](Mp3Exporter& e, int p) {
            if (p >= 30 && cancelledAt < 0) {
                cancelledAt = p;
                e.cancel();
            }
        });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("已取消导出"));
        EXPECT_EQ(r.finishedCount, 1);
        ASSERT_GE(cancelledAt, 30);
        EXPECT_EQ(r.progress.back(), cancelledAt); // no chunk after the one that saw the cancel
        if (existing) {
            EXPECT_EQ(readAll(dest), QByteArray("keep me"));
            EXPECT_EQ(entries(dir_.path()), QStringList{"cancel.mp3"});
        } else {
            EXPECT_EQ(entries(dir_.path()), QStringList{});
        }
    }
}

// As the export dialog drives it: a thread of its own, the job sent by a
// queued call, signals queued back, cancel called straight from this thread.
TEST_F(Mp3ExporterTest, CancelFromAnotherThreadStopsAQueuedRun)
{
    qtt::coreApp();
    const std::string in = fx::tone("threaded.flac", tone(8.0));
    const QString dest = out("threaded.mp3");

    QThread thread;
    auto* exporter = new Mp3Exporter;
    exporter->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, exporter, &QObject::deleteLater);
    thread.start();

    QEventLoop loop;
    QObject receiver;
    std::vector<int> progress;
    int finishedCount = 0;
    bool ok = true;
    QString message;
    QObject::connect(exporter, &Mp3Exporter::progress, &receiver, [&](int p) {
        progress.push_back(p);
        if (p >= 5)
            exporter->cancel();
    });
    QObject::connect(exporter, &Mp3Exporter::finished, &receiver, [&](bool o, const QString& m) {
        ok = o;
        message = m;
        ++finishedCount;
        loop.quit();
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(exporter, "run", Qt::QueuedConnection, Q_ARG(ExportJob, jobFor(in, dest))));
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    thread.quit();
    thread.wait();

    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, QStringLiteral("已取消导出"));
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back(), 100);
    EXPECT_EQ(entries(dir_.path()), QStringList{});
}

// The user may cancel before the export thread has even started the run.
TEST_F(Mp3ExporterTest, CancelBeforeTheRunStartsIsNotLost)
{
    const std::string in = fx::tone("early.wav", tone(2.0));
    for (const bool section : {false, true}) {
        SCOPED_TRACE(section ? "section" : "whole song");
        Mp3Exporter exporter;
        exporter.cancel();
        int reports = 0;
        bool ok = true;
        QString message;
        QObject::connect(&exporter, &Mp3Exporter::finished, [&](bool o, const QString& m) {
            ++reports;
            ok = o;
            message = m;
        });
        ExportJob job = jobFor(in, out("early.mp3"));
        if (section)
            job.startMs = 500;
        exporter.run(job);
        EXPECT_EQ(reports, 1);
        EXPECT_FALSE(ok);
        EXPECT_EQ(message, QStringLiteral("已取消导出"));
        EXPECT_FALSE(QFile::exists(out("early.mp3")));
        EXPECT_TRUE(entries(dir_.path()).isEmpty());
    }
}

TEST_F(Mp3ExporterTest, ExportOntoTheSourceReplacesItAtTheEnd)
{
    const QString song = out("song.mp3");
    fx::Tone t = tone(2.0);
    t.bitrateKbps = 128;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(fx::tone("src128.mp3", t)), song));

    ExportJob job = jobFor(song.toStdString(), song, 192);
    job.tempoPercent = 50;
    const Outcome r = runJob(job);
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    const Mp3Layout mp3 = scanMp3(readAll(song));
    EXPECT_EQ(mp3.fault, "");
    EXPECT_EQ(mp3.bitrates, std::set<int>{192});
    EXPECT_GT(mp3.seconds(), 3.8); // the whole source was read before it was replaced
    EXPECT_NEAR(an::cents(middleFrequency(song), 440.0), 0.0, 2.0);
    EXPECT_EQ(entries(dir_.path()), QStringList{"song.mp3"});
}

// A full disk, simulated by a file size limit: the write that crosses it
// fails. A limit one byte short of the export makes the final flush fail.
TEST_F(Mp3ExporterTest, FailedWriteIsAnErrorAndLeavesTheOldFile)
{
    const std::string in = fx::tone("full.wav", tone(3.0));
    ASSERT_TRUE(runJob(jobFor(in, out("probe.mp3"))).ok);
    const qint64 size = QFileInfo(out("probe.mp3")).size();
    ASSERT_TRUE(QFile::remove(out("probe.mp3")));
    const QString dest = out("dest.mp3");
    ASSERT_TRUE(writeFile(dest, "keep me"));

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    for (const qint64 limit : {size - 1, qint64(4096)}) {
        SCOPED_TRACE(limit);
        rlimit lim = saved;
        lim.rlim_cur = rlim_t(limit);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        const Outcome r = runJob(jobFor(in, dest));
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, QStringLiteral("写入 MP3 失败"));
        EXPECT_EQ(readAll(dest), QByteArray("keep me"));
        EXPECT_EQ(entries(dir_.path()), QStringList{"dest.mp3"});
    }
    std::signal(SIGXFSZ, savedSignal);
}

// ---- bit rates ----

TEST(Mp3ExportBitrate, SnapsToTheNearestOfferedRateTiesGoUp)
{
    const std::pair<int, int> cases[] = {{0, 192},   {-5, 192},  {1, 128},   {128, 128}, {144, 160}, {150, 160},
                                         {176, 192}, {200, 192}, {224, 256}, {288, 320}, {1000, 320}};
    for (const auto& [source, snapped] : cases) {
        EXPECT_EQ(snapExportBitrateKbps(source), snapped) << source;
    }
}

TEST(Mp3ExportBitrate, EstimatesFromTheWholeFileSize)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(4000000));
    }
    const QString empty = dir.filePath("empty.bin");
    ASSERT_TRUE(writeFile(empty, {}));

    EXPECT_EQ(estimateFileBitrateKbps(big, 200000), 160);
    EXPECT_EQ(estimateFileBitrateKbps(big, 0), 0);
    EXPECT_EQ(estimateFileBitrateKbps(big, -1), 0);
    EXPECT_EQ(estimateFileBitrateKbps("", 200000), 0);
    EXPECT_EQ(estimateFileBitrateKbps(empty, 200000), 0);
    EXPECT_EQ(estimateFileBitrateKbps(dir.filePath("missing.bin"), 200000), 0);

    // A large file with a tiny declared length: clamped, not wrapped to a negative rate.
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(300) << 20)); // sparse
    }
    EXPECT_EQ(estimateFileBitrateKbps(big, 1), std::numeric_limits<int>::max());
}

} // namespace
