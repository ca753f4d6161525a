#pragma once
// Files read whole, up to a size the caller names.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace Platform::File {

/// The bytes of the file at `path`, at most `maxBytes` of them. Reads at
/// most one byte beyond the limit, so a device or a pipe that never ends is
/// refused like a file that is too large. Throws std::runtime_error saying
/// which file and why ("cannot read <path>: <reason>") when it cannot be
/// opened or read, is a directory, or holds more than `maxBytes`.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace Platform::File
