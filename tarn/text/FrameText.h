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
};

/// The frame of `className` of protocol `proto` ("ctrl", "it", "ui"),
/// encoded by the message class itself from Name=Value arguments: omitted
/// fields keep the class's defaults. A list's count or a Length given that
/// disagrees with the items given goes on the wire as given, to make
/// malformed frames on purpose.
CEncoded EncodeMessage(std::string_view proto, std::string_view className,
                       const std::vector<std::string>& fields);

/// The class names of a protocol, in id order (empty for an unknown one).
std::vector<std::string> ClassNames(std::string_view proto);

}  // namespace Tarn::Text
