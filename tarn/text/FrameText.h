#pragma once
// Whole frames as text lines and back, for traces, the analyzer and tests:
// "<proto> <Class> Field=Value ..." (proto "ctrl", "it" or "ui").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarn::Text {

/// One frame as a line.
struct CFrameLine {
    bool decoded;      ///< false when the frame was refused or would be ignored
    std::string line;  ///< "<proto> <Class> Field=Value ...", "error <code>: <text>" or "ignored ..."
};

/// Checks the frame as the tool's port does and decodes it with the tool's
/// dispatchers (the image-transfer protocol in the tool's version 1).
CFrameLine DecodeFrame(const uint8_t* bytes, size_t length);
inline CFrameLine DecodeFrame(const std::vector<uint8_t>& frame)
{
    return DecodeFrame(frame.data(), frame.size());
}

/// One message as a frame.
struct CEncoded {
    bool ok;
    std::vector<uint8_t> frame;
    std::string error;  ///< why there is no frame
    /// A count or Length that disagrees with the items given went on the
    /// wire as given: the frame need not decode to what was asked.
    bool countsAsGiven = false;
};

/// The frame of `className` of protocol `proto` ("ctrl", "it", "ui"),
/// encoded by the message class itself from Name=Value arguments: omitted
/// fields keep the class's defaults. A list's count or a Length given that
/// disagrees with the items given goes on the wire as given, to make
/// malformed frames on purpose.
CEncoded EncodeMessage(std::string_view proto, std::string_view className,
                       const std::vector<std::string>& fields);

/// The words of a line: split at spaces, a double-quoted text (with its
/// backslash escapes) kept whole, so a decoded line's Text= stays one word.
std::vector<std::string> SplitLine(std::string_view line);

/// The frame of a line as DecodeFrame prints it: "<proto> <Class>
/// Field=Value ...", encoded as EncodeMessage does.
CEncoded EncodeLine(std::string_view line);

/// The class names of a protocol, in id order (empty for an unknown one).
std::vector<std::string> ClassNames(std::string_view proto);

}  // namespace Tarn::Text
