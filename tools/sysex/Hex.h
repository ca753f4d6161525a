#pragma once
// Hex text for frames and byte arrays.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace SysEx {

/// Hex digits in pairs; spaces anywhere are ignored. Nothing on any other
/// character or on an odd number of digits.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text);

/// "F0 7D 7F": uppercase pairs separated by single spaces.
std::string SpacedHex(const uint8_t* bytes, size_t length);
inline std::string SpacedHex(const std::vector<uint8_t>& b) { return SpacedHex(b.data(), b.size()); }

/// An unsigned integer in decimal or 0x-hex, at most `max`.
std::optional<uint64_t> ParseUnsigned(const std::string& text, uint64_t max);

}  // namespace SysEx
