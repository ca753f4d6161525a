#pragma once

#include "image/PncFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The image builder behind kettlor-pnc: sections in, container out.
namespace Pnc::Builder {

/// One section as given on the command line, before its bytes are known.
struct CSectionSpec {
    std::uint32_t id = 0;
    std::uint32_t version = 0;
    std::uint32_t build = 0;
    std::uint32_t address = 0;
    enum class ESource { File, StandIn, Pattern } source = ESource::File;
    std::string file;          ///< ESource::File
    std::uint32_t length = 0;  ///< ESource::StandIn and ESource::Pattern
};

/// Parses "id=0,version=300,build=222,address=0x8000,file=os.bin"; numbers
/// decimal or 0x-hex. Exactly one of file=PATH, standin=LENGTH (a stand-in
/// OS of that length, version and build) or pattern=LENGTH (opaque bytes).
/// On failure returns nothing and sets `error`.
std::optional<CSectionSpec> ParseSection(std::string_view text, std::string& error);

struct CSection {
    PncSectionEntry entry;
    std::vector<std::uint8_t> bytes;
};

/// The bytes of a stand-in or pattern section; for a file section, nothing
/// (the caller reads the file). Sets `error` when a stand-in cannot be made.
std::optional<std::vector<std::uint8_t>> GenerateBytes(const CSectionSpec& wanted, std::string& error);

/// Header of up to four entries (the rest unused) and the sections' bytes in
/// order. Each entry's length is its bytes' size. Fails (nothing, `error`
/// set) for more than four sections, two sections of one id, or a section of
/// 4 GiB or more.
std::optional<std::vector<std::uint8_t>> BuildImage(const std::vector<CSection>& sections,
                                                    std::string& error);

}  // namespace Pnc::Builder
