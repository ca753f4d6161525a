#pragma once
// Bytes as hex text and back: frames in traces and on command lines, byte
// arrays in message texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn::Text {

/// "F0 7D 7F": uppercase pairs separated by single spaces.
std::string SpacedHex(const uint8_t* bytes, size_t length);
inline std::string SpacedHex(const std::vector<uint8_t>& b) { return SpacedHex(b.data(), b.size()); }

/// "0102FF": uppercase pairs with nothing between.
std::string ContiguousHex(const uint8_t* bytes, size_t length);
inline std::string ContiguousHex(const std::vector<uint8_t>& b) { return ContiguousHex(b.data(), b.size()); }

/// Hex digits in pairs, either case; white space anywhere is ignored.
/// Nothing on any other character or an odd number of digits.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

/// The value of one hex digit, -1 for any other character.
int HexDigit(char c);

}  // namespace Tarn::Text
