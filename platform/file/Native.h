#pragma once
// Inside platform/file: what each system does its own way when a file is
// written or read whole. Paths go to the system in its own form (wide on
// Windows), so names outside the local code page work too.

#include <cstdio>
#include <filesystem>
#include <string>

namespace Platform::File::Detail {

/// Opens `path` for binary writing, creating it; fails when it exists
/// already. nullptr with errno set on failure.
std::FILE* CreateNew(const std::filesystem::path& path);

/// Opens `path` for binary reading. nullptr with errno set on failure.
std::FILE* OpenRead(const std::filesystem::path& path);

/// Moves `from` onto `to` in one step, replacing `to` if it exists, so that
/// a reader sees either file whole. Empty on success, else why not.
std::string ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to);

/// A path as UTF-8 text, for messages, whatever the system's own form.
std::string PathText(const std::filesystem::path& path);

}  // namespace Platform::File::Detail
