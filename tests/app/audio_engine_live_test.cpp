/*
 * Runs AudioEngine against a live sound server to check that its end-of-song and loop-wrap signals
 * reach the GUI thread, and that destroying a playing engine silences the sink. Each test writes a
 * tone fixture, opens and plays it, then waits with a timeout on a QSignalSpy or on frames
 * captured from the sink's monitor.
 */
#include "audio/audio_engine.h"

#include "analysis.h"
#include "fixtures.h"
#include "sound_servers.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AudioEngineLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::coreApp();
        // A fatal assertion in SetUp fails the test and skips its body, so a missing PulseAudio
        // server shows up as a failure rather than a silent skip.
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
    }

    static QString tone(const char* name, double seconds)
    {
        fx::Tone t;
        t.seconds = seconds;
        return QString::fromStdString(fx::tone(name, t));
    }
};

bool onGuiThread()
{
    // The application object lives on the thread that created it, so this is true only for code
    // running on that GUI thread.
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST_F(AudioEngineLive, SongEndArrivesOnTheGuiThread)
{
    AudioEngine engine;
    QString error;
    ASSERT_TRUE(engine.openFile(tone("short.wav", 0.4), &error)) << error.toStdString();
    bool gui = false;
    // A direct connection runs the lambda on whichever thread emits. The flag therefore records
    // the emitting thread. A queued connection would always land on the GUI thread and prove
    // nothing.
    QObject::connect(&engine, &AudioEngine::playbackEnded, &engine, [&] { gui = onGuiThread(); },
                     Qt::DirectConnection);
    QSignalSpy ended(&engine, &AudioEngine::playbackEnded);
    engine.play();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(gui);
    EXPECT_EQ(ended.count(), 1);
}

TEST_F(AudioEngineLive, LoopWrapArrivesOnTheGuiThread)
{
    AudioEngine engine;
    QString error;
    ASSERT_TRUE(engine.openFile(tone("loop.wav", 3.0), &error)) << error.toStdString();
    engine.setLoopRangeMs(200, 500);
    ASSERT_TRUE(engine.hasLoop());
    bool gui = false;
    QObject::connect(&engine, &AudioEngine::loopWrapped, &engine, [&] { gui = onGuiThread(); },
                     Qt::DirectConnection);
    QSignalSpy wrapped(&engine, &AudioEngine::loopWrapped);
    engine.play();
    ASSERT_TRUE(wrapped.wait(5000));
    EXPECT_TRUE(gui);
    EXPECT_TRUE(engine.isPlaying());
}

TEST_F(AudioEngineLive, DestroyingWhilePlayingSilencesTheOutput)
{
    const std::string sink = servers::defaultSink();
    ASSERT_FALSE(sink.empty());
    servers::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start(sink, 48000));

    auto engine = std::make_unique<AudioEngine>();
    QString error;
    ASSERT_TRUE(engine->openFile(tone("long.wav", 10.0), &error)) << error.toStdString();
    engine->play();
    // The null sink may start late: wait for the tone, then half a second of it.
    size_t onset = an::kNone;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        onset = an::firstAbove(an::mixdown(recorder.snapshot(), 2), 0.01);
        return onset != an::kNone;
    }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.snapshot().size() / 2 >= onset + 24000; }, 5000));
    const std::vector<float> before = an::mixdown(recorder.snapshot(), 2);
    engine.reset();
    // 0.7 s of what the sink played since (the monitor's delay and a stretch to check).
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.frames() >= before.size() + 33600; }, 30000));
    const std::vector<float> all = an::mixdown(recorder.stop(), 2);

    // The last 12000 frames (0.25 s) before the reset must carry a loud 440 Hz tone, so the later
    // silence cannot just mean the tone never played.
    const std::vector<float> lastPart(before.end() - 12000, before.end());
    EXPECT_GT(an::rms(lastPart), 0.1);
    EXPECT_NEAR(an::dominantFrequency(lastPart, 48000), 440.0, 2.0);
    // Nothing is heard once the facade is gone (after the monitor's own delay).
    const size_t margin = 48000 * 3 / 10;
    ASSERT_GT(all.size(), before.size() + margin + 4800);
    EXPECT_LT(an::peak(all.data() + before.size() + margin, all.size() - before.size() - margin), 1e-3);
}

} // namespace
