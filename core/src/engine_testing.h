#pragma once

#include <cstddef>
#include <cstdint>

struct sorvane_engine;

// Internal hooks for the core's own tests and benchmarks; not part of the interface.
namespace sorvane_testing {

// An engine whose output is a null device: opening needs no sound server,
// play/pause/stop succeed, and nothing renders unless render() is called.
// ringBlocks: as createWithRing (0: the default).
sorvane_engine* createOffline(size_t ringBlocks = 0);
// An engine on the real outputs whose reader runs at most ringBlocks blocks
// of 1024 frames ahead (the default is about 1.5 s).
sorvane_engine* createWithRing(size_t ringBlocks);
// Starts (and zeroes) or stops timing each period of the render path.
void setRenderTiming(sorvane_engine* engine, bool on);
// Each period's call, by the clock on the wall, the thread's own CPU clock
// and its context switches. A call that took longer than the audio it made
// is counted once, by its cause: its own work, another thread running on its
// CPU meanwhile, or the machine not running it at all (a virtual machine's
// host). A call that gave up its CPU (it blocked) is counted apart, late or not.
struct RenderTiming {
    uint64_t periods = 0;
    uint64_t lateWork = 0;
    uint64_t latePreempted = 0;
    uint64_t lateStolen = 0;
    uint64_t waited = 0;
    uint64_t worstNs = 0;     // wall clock, any call
    uint64_t worstWorkNs = 0; // calls that kept their CPU: the lesser of the two clocks
};
RenderTiming renderTiming(const sorvane_engine* engine);
// One output period, as the device would ask for it: through the render path
// while the stream is started, silence while it is stopped. Waits first (with
// a deadline) until the reader has caught up, so periods are reproducible.
void render(sorvane_engine* engine, float* out, uint32_t frames);
// The same without waiting for the reader, as a real output calls it.
void renderNow(sorvane_engine* engine, float* out, uint32_t frames);
// True while the calling thread is inside the render path.
bool inRenderPath();
// Frames the output reports as still queued (0 for the null device).
uint64_t queuedFrames(const sorvane_engine* engine);
// Periods the render path found no decoded frames while playing.
uint64_t shortfalls(const sorvane_engine* engine);
// Every nth read of the engine's reader sleeps ms first (0: never).
void setReadStall(sorvane_engine* engine, int everyNth, int ms);
// A paced reader reads at most the blocks granted for the next period (render
// waits for those), and every nth read costs it the next stallPeriods grants.
void setReaderPacing(sorvane_engine* engine, bool on, int stallEvery = 0, int stallPeriods = 0);
void grantReads(sorvane_engine* engine, int blocks);
// The loop's start and end in frames, read together as another thread sees them.
void loopFrames(const sorvane_engine* engine, uint64_t* start, uint64_t* end);
// The volume factor the render path applies.
float volume(const sorvane_engine* engine);

} // namespace sorvane_testing
