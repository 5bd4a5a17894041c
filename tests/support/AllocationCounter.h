#pragma once

#include <cstddef>

namespace kalo::test
{
    /** Counts heap allocations made on the calling thread while an instance is alive.
        Only usable in a program that links AllocationCounter.cpp, which replaces the global allocator. */
    class ScopedAllocationCounter
    {
    public:
        ScopedAllocationCounter();
        ~ScopedAllocationCounter();

        std::size_t count() const;

    private:
        ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
        ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;
    };
} // namespace kalo::test
