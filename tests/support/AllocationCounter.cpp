/*
 * Replaces the C allocation functions and the global operator new and delete so that each
 * allocation passes through note(), then forwards it to glibc's own entry points. note() adds one
 * to a per-thread tally only while counting is on for that thread. A ScopedAllocationCounter
 * zeroes that tally and turns counting on when constructed, and turns it off when destroyed. Frees
 * and deletes are never counted.
 */
#include "support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points, used by the replacements below.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    // Both are thread_local, so allocations made by other threads never reach this thread's tally.
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    inline void note()
    {
        if (counting)
            ++allocations;
    }
} // namespace

namespace kalo::test
{
    ScopedAllocationCounter::ScopedAllocationCounter()
    {
        // A counter made inside another on the same thread restarts the tally at zero, and
        // destroying it stops counting for the outer one too.
        allocations = 0;
        counting = true;
    }

    ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

    std::size_t ScopedAllocationCounter::count() const { return allocations; }
} // namespace kalo::test

extern "C"
{
    void* malloc (size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        note();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        note();
        // Forwarded to memalign with the same alignment and size.
        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        note();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        note();
        *result = __libc_memalign (alignment, size);
        // On failure *result is null and ENOMEM is returned.
        return *result != nullptr ? 0 : ENOMEM;
    }

    void free (void* p) { __libc_free (p); }
}

void* operator new (std::size_t size)
{
    note();

    // A zero-size request asks glibc for one byte.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// The array forms call the scalar ones, so each array allocation is counted once.
void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
