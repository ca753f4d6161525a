/*
 * Reads an unsigned number, decimal or 0x-prefixed hex, up to a bound. HexDigit serves both bases,
 * and any digit not below the base refuses the text.
 */
#include "tarn/text/Number.h"

#include "tarn/text/Hex.h"

namespace Tarn::Text {

std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max)
{
    unsigned base = 10;
    // The size test means "0x" alone has no prefix; it then fails as decimal at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(d);
        // value * base + digit <= max, asked so that nothing can overflow
        if (digit > max || value > (max - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

}  // namespace Tarn::Text
