#pragma once

// State shared by the host's callbacks and the crash guard. The guard runs in
// a signal handler, so everything here is an atomic or thread-local plain data.

#include <setjmp.h>

#include <atomic>

namespace sorvane_asio {

class Player;

// 1 while a player is open and its driver is heard (cleared by a detach).
extern std::atomic<int> g_asioLive;

// Where a fault inside the guarded write resumes, valid while t_asioArmed is 1.
extern thread_local sigjmp_buf t_asioJmp;
extern thread_local volatile int t_asioArmed;

// Every driver callback gate: detaches all of them (async-signal-safe).
void detachAllRaw();

// Async-signal-safe: the output layer's dead flag, set without side effects.
void markOutputDeadRaw();

// Gives the calling thread an alternate signal stack (once per thread), so a
// stack overflow inside a callback can still be caught.
void ensureGuardStack();

} // namespace sorvane_asio
