/*
 * Converts between text and numbers or bytes. Digit reads one hex or decimal character for both
 * ParseHex and ParseUnsigned, and Hex renders bytes for SpacedHex.
 */
#include "tools/sysex/Hex.h"

#include <cctype>

namespace SysEx {

namespace {

// Returns -1 for anything outside 0-9, a-f and A-F, which both parsers treat as a rejection.
int Digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Hex(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i > 0)
            out += ' ';
        // High nibble first, so byte 0x7D becomes "7D".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text)
{
    std::vector<uint8_t> out;
    // high holds the pending first digit of a pair, or -1 when none, so a pair may straddle
    // spaces: "F 0" gives 0xF0.
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        const int d = Digit(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    // A leftover half pair means an odd digit count, which is rejected.
    if (high >= 0)
        return std::nullopt;
    return out;
}

std::string SpacedHex(const uint8_t* bytes, size_t length) { return Hex(bytes, length); }

std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max)
{
    size_t i = 0;
    unsigned base = 10;
    // A bare "0x" is not taken as a prefix, since at least one digit must follow. It is parsed as
    // decimal and fails on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    // Empty text is rejected rather than read as 0.
    if (i >= text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = Digit(text[i]);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Checking after every digit stops value before it can exceed max. With max 0xFF, both
        // "256" and "0x100" fail on their third digit, and leading zeros are accepted.
        if (value > max)
            return std::nullopt;
    }
    return value;
}

}  // namespace SysEx
