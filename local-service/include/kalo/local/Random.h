#pragma once

#include <cstddef>
#include <string>

namespace kalo::local
{
    /** Fills `out` from the operating system's random source; throws when that source cannot be read. */
    void fillRandom (void* out, std::size_t count);

    /** `bytes` random bytes from the operating system, written as lower-case hexadecimal digits. */
    std::string randomHex (std::size_t bytes);

    /** A uniformly drawn number in [0, n), n > 0, without modulo bias. */
    std::size_t randomBelow (std::size_t n);
} // namespace kalo::local
