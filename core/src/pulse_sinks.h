#pragma once

#include "sorvane_core.h"

#include <cstdint>

// Which sink each live playback stream is on, published by the output layer
// and read by the sink watch, so that only events concerning a sink in use
// mark the output dead. Any thread; the lock is held only to copy a few bytes.
//
// owner identifies one stream (its output object); followsDefault is true for
// a stream that plays on the server's default sink rather than a chosen one.
void sorvanePulsePublishSink(const void* owner, uint32_t sinkIndex, const char* sinkName, bool followsDefault);
void sorvanePulseWithdrawSink(const void* owner);
// True when a live stream plays on the sink with this index.
bool sorvanePulseSinkInUse(uint32_t sinkIndex);
// True when a stream that follows the default plays on a sink other than defaultSink.
bool sorvanePulseDefaultStreamOffSink(const char* defaultSink);
// True while any stream follows the server's default sink.
bool sorvanePulseDefaultStreamLive();

// Appends one record per sink of the server (kind SORVANE_OUT_WASAPI, id = sink
// name, name = description) from out[count] while count < cap; returns the new
// count. Gives up after a bounded wait, keeping what was listed so far.
int sorvaneAppendPulseSinks(sorvane_output_endpoint* out, int count, int cap);
