#pragma once

// Background work (an export) gives way to playback: the calling thread is
// made a low-priority batch thread with the lowest best-effort disk priority,
// so the audio thread and the engine's reader always get the CPU and the disk
// first. Threads it starts afterwards inherit this. It cannot be undone
// without privileges: call it only on a thread made for the work.
void yieldThreadToPlayback();

// The nice value such a thread runs at.
inline constexpr int kBackgroundNice = 10;
