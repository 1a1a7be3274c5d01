/*
 * Holds the process-wide dead-output and crash-guard flags as atomics; marking the output dead
 * also detaches the professional-output host.
 */
#include "output_guard.h"

#include "asio_host.h"

namespace {
std::atomic<int> g_outputDead{0};
std::atomic<int> g_audioGuard{0};
} // namespace

void sorvane_pulse_mark_output_dead()
{
    g_outputDead.exchange(1);
    sorvane_asio_detach();
}
void sorvane_pulse_clear_output_dead() { g_outputDead.store(0); }
int sorvane_pulse_output_is_dead() { return g_outputDead.load() != 0 ? 1 : 0; }

void sorvane_audio_guard_set(int enabled) { g_audioGuard.store(enabled ? 1 : 0); }
int sorvane_audio_guard_is_set() { return g_audioGuard.load(); }
