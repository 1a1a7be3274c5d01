#include "engine_testing.h"

#include "engine.h"
#include "pulse_output.h"

#include <algorithm>
#include <new>

sorvane_engine* sorvane_testing::createOffline()
{
    auto* engine = new (std::nothrow) sorvane_engine();
    if (engine)
        engine->offlineOutput_ = true;
    return engine;
}

void sorvane_testing::render(sorvane_engine* engine, float* out, uint32_t frames)
{
    // A stopped stream asks for nothing: the period stays silent.
    if (!engine || !engine->offlineStarted_) {
        std::fill(out, out + size_t(frames) * sorvane_engine::kChannels, 0.0f);
        return;
    }
    sorvane_engine::dataCallback(engine, out, frames);
}

uint64_t sorvane_testing::queuedFrames(const sorvane_engine* engine)
{
    return engine && engine->device_ ? engine->device_->queuedFrames() : 0;
}
