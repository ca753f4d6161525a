#pragma once
// Inside platform/file: the two steps of a whole-file write that each
// system does its own way.

#include <cstdio>
#include <filesystem>
#include <string>

namespace Platform::File::Detail {

/// Opens `path` for binary writing, creating it; fails when it exists
/// already. nullptr with errno set on failure.
std::FILE* CreateNew(const std::filesystem::path& path);

/// Moves `from` onto `to` in one step, replacing `to` if it exists, so that
/// a reader sees either file whole. Empty on success, else why not.
std::string ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace Platform::File::Detail
