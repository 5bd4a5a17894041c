#pragma once

#include <string>
#include <vector>

namespace kalo::local
{
    /** The pieces of a text between its separators, in order, empty ones included: n separators give n + 1
        pieces, so an empty text is one empty piece. */
    std::vector<std::string> splitAt (const std::string& text, const std::string& separator);
} // namespace kalo::local
