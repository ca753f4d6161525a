/*
 * Converts bytes to uppercase hex through one shared loop, spaced or contiguous, and back with
 * ParseHex, which uses HexDigit and pairs digits high nibble first.
 */
#include "tarn/text/Hex.h"

#include <cctype>

namespace Tarn::Text {

namespace {

std::string Hex(const uint8_t* bytes, size_t length, bool spaced)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Three characters per byte covers the spaced form: two digits and at most one space each.
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (spaced && i > 0)
            out += ' ';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

std::string SpacedHex(const uint8_t* bytes, size_t length) { return Hex(bytes, length, true); }

std::string ContiguousHex(const uint8_t* bytes, size_t length) { return Hex(bytes, length, false); }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::vector<uint8_t>> ParseHex(std::string_view text)
{
    std::vector<uint8_t> out;
    // high holds a first digit that is still waiting for its pair, -1 when none is waiting. White
    // space may even split a pair, so "F 0" gives 0xF0. Empty text gives an empty vector, not
    // nothing.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

}  // namespace Tarn::Text
