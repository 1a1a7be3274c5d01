// The engine's parts on their own: the fade ramp on a plain buffer, the
// position clock, the event queue, the ring of decoded blocks and the reader
// that fills it.
#include "event_queue.h"
#include "fade_ramp.h"
#include "ff_pcm.h"
#include "fixtures.h"
#include "frame_ring.h"
#include "poll_until.h"
#include "position_clock.h"
#include "song_reader.h"
#include "sorvane_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kRate = 1000; // a 500-frame ramp

std::vector<float> ones(uint32_t frames) { return std::vector<float>(size_t(frames) * 2, 1.0f); }

} // namespace

TEST(FadeRamp, RampsLinearlyBothWaysAndStopsAtTheEnds)
{
    FadeRamp ramp;
    ramp.hold(0.0f);
    ramp.beginIn(true);
    auto buf = ones(600);
    ramp.apply(buf.data(), 600, 600, 0.5f, kRate);
    // Frame f carries (f + 1) / 500 of the volume, up to full.
    for (uint32_t f : {0u, 99u, 249u, 498u})
        EXPECT_NEAR(buf[f * 2], 0.5 * (f + 1) / 500.0, 1e-4) << f;
    EXPECT_FLOAT_EQ(buf[599 * 2 + 1], 0.5f);
    EXPECT_EQ(ramp.direction(), 0);

    ramp.beginOut(FadeRamp::Pause);
    buf = ones(300);
    // A period that fell short still moves the ramp on by its whole length.
    ramp.apply(buf.data(), 100, 300, 1.0f, kRate);
    EXPECT_NEAR(buf[99 * 2], 1.0 - 100 / 500.0, 1e-4);
    EXPECT_FLOAT_EQ(buf[100 * 2], 1.0f); // not written: left as it was
    EXPECT_NEAR(ramp.gain(), 1.0 - 300 / 500.0, 1e-4);
    EXPECT_FALSE(ramp.reachedSilence());
    buf = ones(300);
    ramp.apply(buf.data(), 300, 300, 1.0f, kRate);
    EXPECT_TRUE(ramp.reachedSilence());
    EXPECT_FLOAT_EQ(buf[299 * 2], 0.0f);
    EXPECT_FALSE(ramp.takeCompletePending()); // the first taker acts, once
    EXPECT_TRUE(ramp.takeCompletePending());
}

TEST(PositionClock, NeverRunsAheadOfWhatWasHeardAndNeverStepsBack)
{
    struct Step {
        uint64_t delivered, queued, expect;
    };
    // After a seek to 1000 with 300 frames of the old place still queued:
    // the position waits until the new audio is heard, then counts on.
    const Step steps[] = {
        {100, 300, 1000}, // nothing of the new place heard yet
        {100, 300, 1000}, {100, 250, 1000}, {100, 100, 1200},
        {100, 300, 1200}, // the queue estimate wobbles up: no step back
        {100, 100, 1400}, {0, 0, 1600},
    };
    PositionClock clock;
    clock.reset(1000);
    for (size_t i = 0; i < std::size(steps); ++i) {
        clock.advance(steps[i].delivered, 1.0, steps[i].queued, 1000000, 0);
        EXPECT_EQ(clock.frames(), steps[i].expect) << "step " << i;
    }
}

TEST(PositionClock, CountsInputFramesAndStaysWithinTheFedAndTheLength)
{
    PositionClock clock;
    clock.reset(0);
    // Output and input durations at a ratio of 2 (half tempo): 2000 out are 1000 in.
    clock.advance(1000, 2.0, 0, 100000, 0);
    clock.advance(1000, 2.0, 0, 100000, 0);
    EXPECT_EQ(clock.frames(), 500u);
    // A new ratio counts on from everything delivered, the period not heard yet included.
    clock.rebase();
    clock.advance(400, 0.5, 0, 100000, 0);
    clock.advance(0, 0.5, 0, 100000, 0);
    EXPECT_EQ(clock.frames(), 1800u);
    clock.advance(100000, 0.5, 0, 1400, 0);
    clock.advance(0, 0.5, 0, 1400, 0);
    EXPECT_EQ(clock.frames(), 1400u); // not past what was fed
    clock.advance(0, 0.5, 0, 5000, 1350);
    EXPECT_EQ(clock.frames(), 1350u); // nor past the length
}

TEST(EventQueue, KeepsOrderDropsWhenFullAndForgetsEndsOfAnEarlierSong)
{
    EventQueue q;
    for (int i = 0; i < EventQueue::kCapacity + 5; ++i)
        q.push(i % 2 ? SORVANE_EVENT_LOOP_WRAPPED : SORVANE_EVENT_ENDED);
    int ev = 0, n = 0;
    while (q.pop(&ev)) {
        EXPECT_EQ(ev, n % 2 ? SORVANE_EVENT_LOOP_WRAPPED : SORVANE_EVENT_ENDED) << n;
        ++n;
    }
    EXPECT_EQ(n, EventQueue::kCapacity);

    q.push(SORVANE_EVENT_ENDED);
    q.push(SORVANE_EVENT_LOOP_WRAPPED);
    q.discardEnded();
    q.push(SORVANE_EVENT_ENDED);
    std::vector<int> got;
    while (q.pop(&ev))
        got.push_back(ev);
    EXPECT_EQ(got, (std::vector<int>{SORVANE_EVENT_LOOP_WRAPPED, SORVANE_EVENT_ENDED}));
}

TEST(EventQueue, ProducersOnSeveralThreadsLoseNothingThatFits)
{
    EventQueue q;
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&q] {
            for (int i = 0; i < 8; ++i)
                q.push(SORVANE_EVENT_LOOP_WRAPPED);
        });
    for (auto& t : producers)
        t.join();
    int ev = 0, n = 0;
    while (q.pop(&ev))
        n += ev == SORVANE_EVENT_LOOP_WRAPPED;
    EXPECT_EQ(n, 32);
}

TEST(FrameRing, HandsBlocksOverInOrderAcrossThreadsUntilFull)
{
    FrameRing ring(4);
    ASSERT_NE(ring.beginWrite(), nullptr);
    for (int i = 0; i < 4; ++i) {
        RingBlock* b = ring.beginWrite();
        ASSERT_NE(b, nullptr);
        b->startFrame = uint64_t(i);
        ring.commitWrite();
    }
    EXPECT_EQ(ring.beginWrite(), nullptr);
    EXPECT_EQ(ring.freeBlocks(), 0u);
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(ring.front(), nullptr);
        EXPECT_EQ(ring.front()->startFrame, uint64_t(i));
        ring.pop();
    }
    EXPECT_EQ(ring.front(), nullptr);

    // One producer, one consumer: every block arrives once, in order.
    constexpr uint64_t kBlocks = 20000;
    std::thread producer([&ring] {
        for (uint64_t i = 0; i < kBlocks;) {
            if (RingBlock* b = ring.beginWrite()) {
                b->startFrame = i;
                b->samples[0] = float(i % 1000);
                ring.commitWrite();
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    uint64_t next = 0;
    while (next < kBlocks) {
        if (RingBlock* b = ring.front()) {
            ASSERT_EQ(b->startFrame, next);
            ASSERT_EQ(b->samples[0], float(next % 1000));
            ring.pop();
            ++next;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
}

namespace {

// A reader with a small ring, full of the song's start, and this thread in
// the audio thread's place.
class SongReaderFixture : public ::testing::Test {
protected:
    static constexpr size_t kBlocks = 12;
    static constexpr uint64_t kSeekFrame = 480000;

    void SetUp() override
    {
        fx::Tone t;
        t.seconds = 20;
        t.rate = 48000;
        const std::string path = fx::tone("reader_tone.flac", t);
        ASSERT_FALSE(path.empty());
        auto pcm = std::make_unique<FfPcm>();
        ASSERT_EQ(pcm->openPathUtf8(path.c_str(), 2), 0);
        const uint32_t gen = reader.load(std::move(pcm));
        ASSERT_TRUE(settle());
        ASSERT_EQ(reader.pushedGen(), gen);
        reader.follow();
        ASSERT_EQ(ring().readableBlocks(), kBlocks);
        reader.publishConsumed(gen, 0);
    }

    FrameRing& ring() { return reader.ring(); }
    bool settle()
    {
        return fx::pollUntil([&] { return reader.settled(); }, std::chrono::seconds(5), [&] { reader.kick(); });
    }
    // What the audio thread does with blocks a new place replaced.
    void dropReplaced()
    {
        reader.follow();
        while (ring().front() && (SongReader::newer(reader.floorGen(), ring().front()->gen)
                                  || SongReader::newer(reader.pushedGen(), ring().front()->gen)))
            ring().pop();
    }
    // After the drop the reader fills the whole ring with the new place and offers it.
    void expectNewPlaceFillsTheRing(uint32_t gen)
    {
        dropReplaced();
        ASSERT_TRUE(fx::pollUntil([&] { return reader.pushedGen() == gen; }, std::chrono::seconds(5)));
        dropReplaced();
        ASSERT_TRUE(settle());
        EXPECT_EQ(ring().readableBlocks(), kBlocks);
        ASSERT_NE(ring().front(), nullptr);
        EXPECT_EQ(ring().front()->gen, gen);
        EXPECT_EQ(ring().front()->startFrame, kSeekFrame);
        EXPECT_TRUE(ring().front()->flags & RingBlock::kHardStart);
    }

    SongReader reader{kBlocks};
};

} // namespace

// A seek while the ring is nearly full of the place left behind: the few new
// blocks that fit are not offered on their own. The audio thread would start
// the time-stretch with them, find too little to make sound from, and a
// reader slow right then (a busy disk) leaves a hole after the first note.
TEST_F(SongReaderFixture, ASeekIsOfferedOnlyWithARingOfItsOwnBlocks)
{
    ring().pop();
    ring().pop();
    reader.setPacing(true, 0, 0);
    const uint32_t gen = reader.seek(kSeekFrame);
    reader.grantReads(2);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(SongReader::newer(gen, reader.pushedGen())) << "offered with the first two blocks";
    reader.setPacing(false, 0, 0);
    expectNewPlaceFillsTheRing(gen);
}

// A loop moved while the ring is full of the place playing, its end ahead:
// the stream that continues under it is made beside the full ring and offered
// with a ring of its own, from where the audio thread is. Written only into
// the slots the old stream frees, it would be offered with about as many
// blocks as the audio thread has played since, and skipping those leaves
// nothing to play.
TEST_F(SongReaderFixture, ALoopMovedAheadIsMadeBesideTheFullRing)
{
    const uint32_t playing = reader.pushedGen();
    ring().pop();
    ring().pop();
    reader.publishConsumed(playing, 2 * RingBlock::kFrames);
    ASSERT_TRUE(settle());
    ASSERT_EQ(ring().readableBlocks(), kBlocks);
    reader.setLoop(4000, 400000);
    ASSERT_TRUE(settle());
    ASSERT_TRUE(SongReader::newer(reader.pushedGen(), playing)) << "the continuation waits for slots";
    reader.follow();
    EXPECT_EQ(ring().readableBlocks(), kBlocks);
    ASSERT_NE(ring().front(), nullptr);
    EXPECT_EQ(ring().front()->gen, reader.pushedGen());
    EXPECT_EQ(ring().front()->baseGen, playing);
    EXPECT_EQ(ring().front()->originFrame, 2 * RingBlock::kFrames);
    EXPECT_EQ(ring().front()->startFrame, 2 * RingBlock::kFrames);
    EXPECT_FALSE(ring().front()->flags & RingBlock::kHardStart);
}

// A loop set while a seek's stream is still unheard starts that place again
// under the loop; the blocks the seek already made must not hold the ring.
TEST_F(SongReaderFixture, ALoopSetBeforeASeekIsHeardStartsItAgainWithoutBlockingTheRing)
{
    for (int i = 0; i < 4; ++i)
        ring().pop();
    reader.seek(kSeekFrame);
    ASSERT_TRUE(settle());
    reader.setLoop(kSeekFrame, kSeekFrame + 24000);
    ASSERT_TRUE(settle());
    const uint32_t gen = reader.floorGen();
    expectNewPlaceFillsTheRing(gen);
    // The stream follows the new loop: 24 000 frames, then the loop start again.
    uint64_t frames = 0;
    for (;;) {
        ASSERT_TRUE(fx::pollUntil([&] { return ring().front() != nullptr; }, std::chrono::seconds(5)));
        if ((ring().front()->flags & RingBlock::kWrapBefore) || frames > 24000)
            break;
        frames += ring().front()->frames;
        ring().pop();
    }
    EXPECT_EQ(frames, 24000u);
    EXPECT_EQ(ring().front()->startFrame, kSeekFrame);
}
