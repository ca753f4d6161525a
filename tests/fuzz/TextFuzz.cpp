// Arbitrary lines through the analyzer's text form, line to frame, as
// kettlor-sysex encode reads its arguments. A line is refused with a reason
// or becomes a frame that the tool's port takes: a SysEx message of data
// bytes. Unless a count or Length went on the wire as given, that frame
// decodes, and its decoded line encodes to the very same frame, except for
// the messages that the tool keeps only in part: that line's frame decodes
// to the same line again.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tarn/protocol/ui/UIMessages.h"
#include "tarn/text/FieldText.h"
#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"

namespace {

using Tarn::Text::CEncoded;
using Tarn::Text::CFrameLine;
namespace UI = Tarn::Protocol::UI;

[[noreturn]] void Fail(const char* what, std::string_view line, const std::vector<uint8_t>& frame,
                       const std::string& more = {})
{
    std::fprintf(stderr, "text fuzz: %s\n  line:  %.*s\n  frame: %s\n  then:  %s\n", what,
                 static_cast<int>(line.size()), line.data(), Tarn::Text::SpacedHex(frame).c_str(),
                 more.c_str());
    std::abort();
}

// Start and end of a SysEx message, and nothing between that MIDI would
// take for a status byte.
bool IsSysEx(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 2 || frame.front() != 0xF0 || frame.back() != 0xF7)
        return false;
    for (size_t i = 1; i + 1 < frame.size(); ++i)
        if (frame[i] >= 0x80)
            return false;
    return true;
}

// A decoded line that may stand for a longer message: a display text as
// long as a decoded one can be (one more character goes out than comes
// back), or a full list of display entries (a larger count carries no more).
bool MayBeKeptInPart(const std::string& decodedLine)
{
    const std::vector<std::string> words = Tarn::Text::SplitLine(decodedLine);
    if (words.size() < 2 || words[0] != "ui")
        return false;
    const std::string last = words.back();
    if (words[1] == "CReqText" && last.rfind("Text=", 0) == 0)
        return Tarn::Text::Unquote(last.substr(5)).size() == UI::CReqText::kMaxText - 1;
    const std::string full = "Entries=" + std::to_string(UI::CRpyInfo::kMaxEntries) + ",";
    return words[1] == "CRpyInfo" && last.rfind(full, 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const CEncoded encoded = Tarn::Text::EncodeLine(line);
    if (!encoded.ok) {
        if (encoded.error.empty() || !encoded.frame.empty())
            Fail("refused without a reason, or with a frame", line, encoded.frame, encoded.error);
        return 0;
    }
    if (!IsSysEx(encoded.frame))
        Fail("a frame that is no SysEx message", line, encoded.frame);

    const CFrameLine decoded = Tarn::Text::DecodeFrame(encoded.frame);
    if (!decoded.decoded) {
        // Only a count that disagrees with its items may make a frame that
        // the decoders refuse, and then only for its size.
        if (!encoded.countsAsGiven || decoded.line.rfind("error 3:", 0) != 0)
            Fail("a frame made from a line does not decode", line, encoded.frame, decoded.line);
        return 0;
    }

    const CEncoded again = Tarn::Text::EncodeLine(decoded.line);
    if (!again.ok || again.countsAsGiven)
        Fail("a decoded line does not encode as it reads", decoded.line, again.frame, again.error);
    if (!encoded.countsAsGiven && !MayBeKeptInPart(decoded.line) && again.frame != encoded.frame)
        Fail("a decoded line encodes to another frame", line, encoded.frame,
             decoded.line + " -> " + Tarn::Text::SpacedHex(again.frame));
    const CFrameLine twice = Tarn::Text::DecodeFrame(again.frame);
    if (!twice.decoded || twice.line != decoded.line)
        Fail("a decoded line changed on a second round trip", decoded.line, again.frame, twice.line);
    return 0;
}
