#pragma once
// A frame as one line of a log kept for later: when it passed, which way,
// its bytes and its text form, so that a reader can decode the bytes again
// even where the text says only that they did not decode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn::Text {

/// A frame read back from its log line.
struct CLoggedFrame {
    uint64_t ms = 0;      ///< milliseconds since the log began
    bool toDrum = false;  ///< "-> drum" (sent) or "<- drum" (received)
    std::vector<uint8_t> bytes;
};

/// "<ms> ms -> drum [F0 .. F7] <the frame's line as DecodeFrame prints it>".
std::string FormatLoggedFrame(uint64_t ms, bool toDrum, const uint8_t* bytes, size_t length);

/// The frame of a line FormatLoggedFrame wrote (leading spaces allowed);
/// nothing for any other line.
std::optional<CLoggedFrame> ParseLoggedFrame(std::string_view line);

}  // namespace Tarn::Text
