/*
 * Writes a frame as one log line and reads it back. The line is the millisecond stamp, the passage
 * words, the bytes as spaced hex in brackets, then DecodeFrame's text. ParseLoggedFrame checks
 * those pieces in the same order and keeps only the stamp, passage and bytes; it ignores the
 * decoded text after the closing bracket, so the bytes can be decoded afresh. PassageText serves
 * both directions, so the words printed and the words matched cannot drift apart.
 */
#include "tarn/text/FrameLog.h"

#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"
#include "tarn/text/Number.h"

namespace Tarn::Text {

namespace {

// Each passage is matched with " [" appended, so "-> drum" never matches the start of "-> drum
// refused"; the order of this array does not change the result.
constexpr EPassage kPassages[] = {EPassage::Sent, EPassage::Received, EPassage::Refused, EPassage::NotSent};

}  // namespace

const char* PassageText(EPassage passage)
{
    switch (passage) {
    case EPassage::Sent: return "-> drum";
    case EPassage::Received: return "<- drum";
    case EPassage::Refused: return "-> drum refused";
    case EPassage::NotSent: return "-> drum not sent";
    }
    return "?";
}

std::string FormatLoggedFrame(uint64_t ms, EPassage passage, const uint8_t* bytes, size_t length)
{
    return std::to_string(ms) + " ms " + PassageText(passage) + " [" + SpacedHex(bytes, length) + "] " +
           DecodeFrame(bytes, length).line;
}

std::optional<CLoggedFrame> ParseLoggedFrame(std::string_view line)
{
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    const size_t digits = line.find(' ');
    if (digits == std::string_view::npos || digits == 0)
        return std::nullopt;
    for (size_t i = 0; i < digits; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return std::nullopt;
    }
    CLoggedFrame frame;
    // Decimal digits only, checked above, so the one parser reads them alike.
    const auto ms = ParseUnsigned(line.substr(0, digits), UINT64_MAX);
    if (!ms)
        return std::nullopt;
    frame.ms = *ms;
    line.remove_prefix(digits);
    if (!line.starts_with(" ms "))
        return std::nullopt;
    line.remove_prefix(4);
    bool known = false;
    for (const EPassage passage : kPassages) {
        const std::string words = std::string(PassageText(passage)) + " [";
        if (line.starts_with(words)) {
            frame.passage = passage;
            // Refused and NotSent count as toDrum too: only Received came from the drum.
            frame.toDrum = passage != EPassage::Received;
            line.remove_prefix(words.size());
            known = true;
            break;
        }
    }
    if (!known)
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // Only the text before the first ']' is read. ParseHex skips the spaces between pairs, so "F0
    // 7D F7" gives three bytes. Empty brackets give no frame.
    auto bytes = ParseHex(line.substr(0, close));
    if (!bytes || bytes->empty())
        return std::nullopt;
    frame.bytes = std::move(*bytes);
    return frame;
}

}  // namespace Tarn::Text
