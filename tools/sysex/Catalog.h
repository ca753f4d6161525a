#pragma once
// Every message of the three protocols, by protocol and class name: decoded
// frames become one text line, Field=Value arguments become frames.

#include <cstdint>
#include <string>
#include <vector>

namespace SysEx {

/// Result of decoding one frame.
struct DecodeResult {
    int exitCode;      ///< 0 decoded, 1 refused or ignored
    std::string line;  ///< "<proto> <Class> Field=Value ...", "error <code>: <text>" or "ignored ..."
};

/// Checks the frame as the tool's port does and decodes it with the tool's
/// dispatchers.
DecodeResult Decode(const std::vector<uint8_t>& frame);

/// Result of encoding one message.
struct EncodeResult {
    bool ok;
    std::vector<uint8_t> frame;
    std::string error;
};

/// Builds the frame of `className` of protocol `proto` ("ctrl", "it", "ui")
/// from Name=Value arguments; omitted fields take the class's defaults.
EncodeResult Encode(const std::string& proto, const std::string& className,
                    const std::vector<std::string>& args);

/// The class names of a protocol, in id order (empty for an unknown one).
std::vector<std::string> ClassNames(const std::string& proto);

}  // namespace SysEx
