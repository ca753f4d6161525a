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

/// What became of a frame.
enum class EPassage {
    Sent,      ///< "-> drum": handed to the MIDI system
    Received,  ///< "<- drum"
    Refused,   ///< "-> drum refused": the MIDI system refused it
    NotSent,   ///< "-> drum not sent": there was no output to take it
};

/// The words of `passage`, as logs and traces print them.
const char* PassageText(EPassage passage);

/// A frame read back from its log line.
struct CLoggedFrame {
    uint64_t ms = 0;      ///< milliseconds since the log began
    bool toDrum = false;  ///< meant for the drum, whether it left or not
    EPassage passage = EPassage::Received;
    std::vector<uint8_t> bytes;
};

/// "<ms> ms -> drum [F0 .. F7] <the frame's line as DecodeFrame prints it>",
/// with the words of `passage` for "-> drum".
std::string FormatLoggedFrame(uint64_t ms, EPassage passage, const uint8_t* bytes, size_t length);

/// The frame of a line FormatLoggedFrame wrote (leading spaces allowed);
/// nothing for any other line.
std::optional<CLoggedFrame> ParseLoggedFrame(std::string_view line);

}  // namespace Tarn::Text
