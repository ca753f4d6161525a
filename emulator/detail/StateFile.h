#pragma once
// The state file that keeps an instrument between runs: the program to
// start, the update program's version and the whole flash.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/Emulator.h"

namespace Emulator::Detail {

struct CStateHead {
    int mode = 0;
    CVersion updater;
    uint32_t flashBase = 0;
};

/// Writes the state whole or not at all, so that a kill while saving leaves
/// the last state whole; false on an I/O failure, with what failed in `error`.
bool WriteStateFile(const std::string& path, const CStateHead& head, std::span<const uint8_t> flash,
                    std::string* error);

struct CStateFile {
    CStateHead head;
    std::vector<uint8_t> flash;
};

/// The state in the file; none when it is missing or unreadable, not a state
/// file, shorter or longer than the flash it announces, or larger than the
/// state of a flash of `flashSize` bytes (it is read no further).
std::optional<CStateFile> ReadStateFile(const std::string& path, uint32_t flashSize);

}  // namespace Emulator::Detail
