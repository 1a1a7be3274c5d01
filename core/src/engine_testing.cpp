/*
 * Test hooks that build an engine whose output is offline and drive its render path from the
 * calling thread, so no output thread calls it. The free functions in sorvane_testing forward to
 * EngineTestAccess, the engine's friend, which reaches its private output controller and song
 * reader. Make the engine with createOffline and start playback before render gives sound. Every
 * function accepts a null engine and then does nothing or returns zero.
 */
#include "engine_testing.h"

#include "engine.h"
#include "pulse_output.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

struct EngineTestAccess {
    static void setOffline(sorvane_engine* e) { e->output_.setOffline(); }
    static bool started(const sorvane_engine* e) { return e->output_.offlineStarted(); }
    static void settle(sorvane_engine* e)
    {
        // This thread is the consumer here, as the output's thread would be.
        e->dropStaleBlocks();
        // Waits at most five seconds, then renders anyway even if the reader has not settled.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!e->reader_.settled() && std::chrono::steady_clock::now() < deadline) {
            e->reader_.kick();
            // Sleeping, not spinning: the reader gets the CPU, and a benchmark's
            // CPU time counts decoding once.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    static uint64_t queued(const sorvane_engine* e) { return e->output_.queuedFrames(); }
    static void stall(sorvane_engine* e, int every, int ms) { e->reader_.setReadStall(every, ms); }
    static void pacing(sorvane_engine* e, bool on, int every, int periods) { e->reader_.setPacing(on, every, periods); }
    static void grant(sorvane_engine* e, int blocks) { e->reader_.grantReads(blocks); }
};

sorvane_engine* sorvane_testing::createOffline(size_t ringBlocks)
{
    // A ringBlocks of 0 picks the default. With nothrow a failed allocation yields null, and the
    // output is then left untouched.
    auto* engine = new (std::nothrow) sorvane_engine(ringBlocks ? ringBlocks : sorvane_engine::kRingBlocks);
    if (engine)
        EngineTestAccess::setOffline(engine);
    return engine;
}

void sorvane_testing::render(sorvane_engine* engine, float* out, uint32_t frames)
{
    // Waiting for the reader first lets the period see what it has decoded, so results do not
    // depend on thread timing. renderNow skips this wait, so a test can find the ring dry.
    if (engine && EngineTestAccess::started(engine))
        EngineTestAccess::settle(engine);
    renderNow(engine, out, frames);
}

void sorvane_testing::renderNow(sorvane_engine* engine, float* out, uint32_t frames)
{
    // A stopped stream asks for nothing: the period stays silent.
    if (!engine || !EngineTestAccess::started(engine)) {
        std::fill(out, out + size_t(frames) * sorvane_engine::kChannels, 0.0f);
        return;
    }
    // This thread stands in for the output's audio thread.
    sorvane_engine::dataCallback(engine, out, frames);
}

uint64_t sorvane_testing::queuedFrames(const sorvane_engine* engine)
{
    return engine ? EngineTestAccess::queued(engine) : 0;
}

uint64_t sorvane_testing::shortfalls(const sorvane_engine* engine) { return engine ? engine->shortfalls() : 0; }

void sorvane_testing::setReadStall(sorvane_engine* engine, int everyNth, int ms)
{
    if (engine)
        EngineTestAccess::stall(engine, everyNth, ms);
}

void sorvane_testing::setReaderPacing(sorvane_engine* engine, bool on, int stallEvery, int stallPeriods)
{
    if (engine)
        EngineTestAccess::pacing(engine, on, stallEvery, stallPeriods);
}

void sorvane_testing::grantReads(sorvane_engine* engine, int blocks)
{
    if (engine)
        EngineTestAccess::grant(engine, blocks);
}

float sorvane_testing::volume(const sorvane_engine* engine) { return engine ? engine->volume() : 0.0f; }

void sorvane_testing::loopFrames(const sorvane_engine* engine, uint64_t* start, uint64_t* end)
{
    // With no engine this reads as no loop, both 0. start and end must not be null.
    const LoopRange::Frames f = engine ? engine->loopFrames() : LoopRange::Frames{};
    *start = f.start;
    *end = f.end;
}

sorvane_engine* sorvane_testing::createWithRing(size_t ringBlocks)
{
    // Unlike createOffline, the size is used as given and the output is not set offline.
    return new (std::nothrow) sorvane_engine(ringBlocks);
}

void sorvane_testing::setRenderTiming(sorvane_engine* engine, bool on)
{
    if (engine)
        engine->setRenderTiming(on);
}

sorvane_testing::RenderTiming sorvane_testing::renderTiming(const sorvane_engine* engine)
{
    return engine ? engine->renderTiming() : RenderTiming{};
}
