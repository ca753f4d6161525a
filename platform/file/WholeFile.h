#pragma once
// Files that are written whole or not at all.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace Platform::File {

/// Writes the concatenation of `parts` to `path`, replacing what it held:
/// first into a new temporary file beside it, written and flushed, then
/// renamed over it, so that a reader (or a kill in the middle) sees either
/// the old file or the new one, never a short one. On any failure the
/// temporary file is removed, `path` is left as it was, and
/// std::runtime_error says which file, which step and why.
void WriteWholeFile(const std::filesystem::path& path, std::initializer_list<std::span<const uint8_t>> parts);

}  // namespace Platform::File
