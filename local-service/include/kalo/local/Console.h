#pragma once

#include <string>

namespace kalo::local
{
    /** Text that came from outside, made safe for one console line: control characters, C1 controls, direction
        overrides, line separators and bytes that are not UTF-8 are written as escapes, so the text can neither
        start a new line nor steer the terminal. Printable text, non-ASCII letters included, stays as it is. */
    std::string printable (const std::string& text);

    /** `printable` text between double quotes, with quotes and backslashes escaped, so where it ends is clear. */
    std::string quoted (const std::string& text);
} // namespace kalo::local
