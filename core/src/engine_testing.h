#pragma once

#include <cstdint>

struct sorvane_engine;

// Internal hooks for the core's own tests and benchmarks; not part of the interface.
namespace sorvane_testing {

// An engine whose output is a null device: opening needs no sound server,
// play/pause/stop succeed, and nothing renders unless render() is called.
sorvane_engine* createOffline();
// One output period, as the device would ask for it: through the render path
// while the stream is started, silence while it is stopped.
void render(sorvane_engine* engine, float* out, uint32_t frames);
// True while the calling thread is inside the render path's decode and processing.
bool inRenderPath();
// Frames the output reports as still queued (0 for the null device).
uint64_t queuedFrames(const sorvane_engine* engine);

} // namespace sorvane_testing
