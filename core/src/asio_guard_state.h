#pragma once

// State shared by the host's callbacks and the crash guard. The guard runs in
// a signal handler, so everything here is an atomic or thread-local plain data.

#include <setjmp.h>

#include <atomic>

namespace sorvane_asio {

class Player;

extern std::atomic<Player*> g_player;
extern std::atomic<int> g_asioLive;
extern std::atomic<int> g_callbackDepth;

// Where a faulting callback resumes, valid while t_asioArmed is 1.
extern thread_local sigjmp_buf t_asioJmp;
extern thread_local volatile int t_asioArmed;
extern thread_local volatile int t_asioDepthHeld;

// Async-signal-safe: the output layer's dead flag, set without side effects.
void markOutputDeadRaw();

// Gives the calling thread an alternate signal stack (once per thread), so a
// stack overflow inside a callback can still be caught.
void ensureGuardStack();

} // namespace sorvane_asio
