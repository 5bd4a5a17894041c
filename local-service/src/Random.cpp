/*
 * Supplies randomness from the operating system through getentropy. fillRandom fills a buffer in
 * pieces, randomHex turns fresh bytes into lowercase hex, and randomBelow draws a uniform index. A
 * failing random source surfaces as a std::runtime_error.
 */
#include "kalo/local/Random.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include <sys/random.h>
#include <unistd.h>

namespace kalo::local
{
    void fillRandom (void* out, std::size_t count)
    {
        auto* bytes = static_cast<unsigned char*> (out);

        // getentropy hands out at most 256 bytes per call.
        while (count > 0)
        {
            const auto piece = std::min<std::size_t> (count, 256);

            if (getentropy (bytes, piece) != 0)
                throw std::runtime_error ("The system's random source can't be read.");

            bytes += piece;
            count -= piece;
        }
    }

    std::string randomHex (std::size_t bytes)
    {
        // Two hex digits per byte, high nibble first, so 16 bytes give 32 characters.
        static const char digits[] = "0123456789abcdef";
        std::string raw (bytes, '\0');
        fillRandom (raw.data(), raw.size());

        std::string hex;
        hex.reserve (bytes * 2);

        for (auto c : raw)
        {
            const auto b = static_cast<unsigned char> (c);
            hex += digits[b >> 4];
            hex += digits[b & 15];
        }

        return hex;
    }

    std::size_t randomBelow (std::size_t n)
    {
        // Draws above the largest multiple of n would favour the small results; draw again instead.
        const auto limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;

        // Example: for n = 10 the maximum 18446744073709551615 leaves remainder 5, so limit is
        // 18446744073709551610. Each result from 0 to 9 then keeps the same number of accepted
        // draws.
        for (;;)
        {
            std::uint64_t value = 0;
            fillRandom (&value, sizeof (value));

            if (value < limit)
                return (std::size_t) (value % n);
        }
    }
} // namespace kalo::local
