#pragma once
// The one way numbers are read from the command lines and texts of this
// project's programs.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Tarn::Text {

/// An unsigned number in one of two forms: decimal digits ("491520", "010"
/// is ten: there is no octal), or 0x or 0X followed by hex digits in either
/// case ("0x8000"). Nothing else is taken: no sign, no spaces, no digits
/// missing, nothing after the digits, and no value above `max`. Returns
/// nothing for any text that breaks a rule.
std::optional<uint64_t> ParseUnsigned(std::string_view text, uint64_t max);

}  // namespace Tarn::Text
