#pragma once

// Counts allocations made inside the render path. Include in exactly one source
// file of a program (it defines the C allocator's entry points), and only in a
// build without a sanitizer (they bring their own). Every allocation of the
// process, the libraries' own (FFmpeg's among them) included, passes through
// these; each one made on a thread inside the render path calls
// onRenderAllocation, which the program defines and which must not allocate.

#include "engine_testing.h"

#include <cstddef>

void onRenderAllocation();

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

inline void sorvaneCheckRenderAllocation()
{
    if (sorvane_testing::inRenderPath())
        onRenderAllocation();
}

void* malloc(size_t n)
{
    sorvaneCheckRenderAllocation();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    sorvaneCheckRenderAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    sorvaneCheckRenderAllocation();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n)
{
    sorvaneCheckRenderAllocation();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n)
{
    sorvaneCheckRenderAllocation();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    sorvaneCheckRenderAllocation();
    void* p = __libc_memalign(align, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}
