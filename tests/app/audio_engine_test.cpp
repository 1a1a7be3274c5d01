/*
 * Checks AudioEngine behaviour that needs no sound server: refusing a missing file, turning core
 * event codes into Qt signals, and the default output endpoint. Only a core application is started
 * in SetUp.
 */
#include "audio/audio_engine.h"

#include "fixtures.h"
#include "sorvane_core.h"
#include "core_test_app.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class AudioEngineTest : public ::testing::Test {
protected:
    void SetUp() override { qtt::coreApp(); }
};

TEST_F(AudioEngineTest, MissingFileIsRefusedWithTheCoreText)
{
    AudioEngine engine;
    const QString path = QString::fromStdString(fx::pathFor("不存在的歌.flac"));
    QString message;
    EXPECT_FALSE(engine.openFile(path, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("无法打开音频文件: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    // A null message pointer is accepted, and the open is still refused.
    EXPECT_FALSE(engine.openFile(path, nullptr));
    // A failed open leaves the engine with no file and an empty path.
    EXPECT_FALSE(engine.hasFile());
    EXPECT_EQ(engine.currentPath(), QString());
}

// The expected number of each signal for one core event, plus the text the error signal should
// carry.
struct EventCase {
    int event;
    const char* message;
    int ended;
    int wrapped;
    int errors;
    QString errorText;
};

TEST_F(AudioEngineTest, CoreEventsBecomeSignals)
{
    // A null message still yields an error signal, with an empty string. Unknown codes such as 0
    // and 42 emit nothing.
    const EventCase cases[] = {
        {SORVANE_EVENT_ENDED, "", 1, 0, 0, {}},
        {SORVANE_EVENT_LOOP_WRAPPED, "", 0, 1, 0, {}},
        {SORVANE_EVENT_ERROR, "输出设备已断开", 0, 0, 1, QStringLiteral("输出设备已断开")},
        {SORVANE_EVENT_ERROR, nullptr, 0, 0, 1, QString()},
        {0, "", 0, 0, 0, {}},
        {42, "?", 0, 0, 0, {}},
    };
    for (const EventCase& c : cases) {
        // A fresh engine per case keeps each spy counting only that case's event.
        AudioEngine engine;
        QSignalSpy ended(&engine, &AudioEngine::playbackEnded);
        QSignalSpy wrapped(&engine, &AudioEngine::loopWrapped);
        QSignalSpy errors(&engine, &AudioEngine::errorOccurred);
        engine.handleCoreEvent(c.event, c.message);
        SCOPED_TRACE(c.event);
        EXPECT_EQ(ended.count(), c.ended);
        EXPECT_EQ(wrapped.count(), c.wrapped);
        // Asserted rather than expected, so first() is never read from an empty spy.
        ASSERT_EQ(errors.count(), c.errors);
        if (c.errors) {
            EXPECT_EQ(errors.first().first().toString(), c.errorText);
        }
    }
}

TEST_F(AudioEngineTest, StartsOnTheDefaultOutputWithTheFirstChannelPair)
{
    AudioEngine engine;
    const AudioEngine::OutputEndpoint out = engine.currentOutput();
    EXPECT_EQ(out.kind, SORVANE_OUT_DEFAULT);
    EXPECT_TRUE(out.id.isEmpty());
    EXPECT_TRUE(out.name.isEmpty());
    EXPECT_EQ(out.channelL, 0);
    // Channels 0 and 1 form the first stereo pair.
    EXPECT_EQ(out.channelR, 1);
}

TEST_F(AudioEngineTest, ListsTheSystemDefaultFirst)
{
    AudioEngine engine;
    const QList<AudioEngine::OutputEndpoint> outputs = engine.listOutputs();
    ASSERT_FALSE(outputs.isEmpty());
    EXPECT_EQ(outputs.first().kind, SORVANE_OUT_DEFAULT);
    EXPECT_TRUE(outputs.first().id.isEmpty());
}

} // namespace
