/*
 * Splits a text at every occurrence of a separator and keeps empty pieces, so "a,,b" split at ","
 * gives "a", "", "b". An empty separator gives the whole text back as its only piece.
 */
#include "kalo/local/Text.h"

namespace kalo::local
{
    std::vector<std::string> splitAt (const std::string& text, const std::string& separator)
    {
        std::vector<std::string> pieces;
        std::size_t start = 0;

        for (;;)
        {
            const auto end = separator.empty() ? std::string::npos : text.find (separator, start);
            pieces.push_back (text.substr (start, end == std::string::npos ? std::string::npos : end - start));

            if (end == std::string::npos)
                return pieces;

            start = end + separator.size();
        }
    }
} // namespace kalo::local
