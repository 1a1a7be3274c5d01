#include "audio/audio_engine.h"

#include "analysis.h"
#include "fixtures.h"
#include "sound_servers.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

void ensureApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "sorvane_app_live_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv); // lives for the whole test program
    }
}

class AudioEngineLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureApp();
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
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST_F(AudioEngineLive, SongEndArrivesOnTheGuiThread)
{
    AudioEngine engine;
    QString error;
    ASSERT_TRUE(engine.openFile(tone("short.wav", 0.4), &error)) << error.toStdString();
    bool gui = false;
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
    QTest::qWait(800);
    const std::vector<float> before = recorder.snapshot();
    engine.reset();
    QTest::qWait(700);
    const std::vector<float> all = recorder.stop();

    // The tone was audible before ...
    const std::vector<float> left = an::channel(before, 2, 0);
    ASSERT_GT(left.size(), 24000u);
    const std::vector<float> lastPart(left.end() - 12000, left.end());
    EXPECT_GT(an::rms(lastPart), 0.1);
    EXPECT_NEAR(an::dominantFrequency(lastPart, 48000), 440.0, 2.0);
    // ... and nothing is heard once the facade is gone (after the monitor's own delay).
    const size_t margin = 2 * 48000 * 3 / 10;
    ASSERT_GT(all.size(), before.size() + margin + 2 * 4800);
    const std::vector<float> after(all.begin() + static_cast<long>(before.size() + margin), all.end());
    EXPECT_LT(an::peak(after.data(), after.size()), 1e-3);
}

} // namespace
