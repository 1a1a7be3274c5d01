#pragma once

#include <atomic>

// Process-wide output state shared by every engine, the hot-plug watch, the
// ASIO host and the crash guard. All of it is lock-free and safe from any thread.

// The current output must be treated as gone: every audio path writes silence
// and the next poll restarts the output. Marking also detaches the
// professional-output host, and stays async-signal-safe: the crash guard
// calls it from a signal handler.
void sorvane_pulse_mark_output_dead();
void sorvane_pulse_clear_output_dead();
int sorvane_pulse_output_is_dead();

// 1 while an output device is live (read by the crash guard).
void sorvane_audio_guard_set(int enabled);
int sorvane_audio_guard_is_set();

// Watch on the server's sinks; one per process, shared by every engine: each
// engine starts it on creation and stops it on destruction (the last stop ends it).
void sorvane_pulse_hotplug_start();
void sorvane_pulse_hotplug_stop();
// Reconnects a watch whose connection ended (the server went away and is back).
void sorvane_pulse_hotplug_revive();

// Keeps the poll from recovering or dispatching while a device (re)start runs.
class OutputSwitchGuard {
public:
    explicit OutputSwitchGuard(std::atomic<int>& depth) : depth_(depth) { depth_.fetch_add(1); }
    ~OutputSwitchGuard() { depth_.fetch_sub(1); }
    OutputSwitchGuard(const OutputSwitchGuard&) = delete;
    OutputSwitchGuard& operator=(const OutputSwitchGuard&) = delete;

private:
    std::atomic<int>& depth_;
};
