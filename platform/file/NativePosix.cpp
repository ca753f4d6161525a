// POSIX: paths are bytes already, and rename() replaces an existing target
// in one step.

#include "platform/file/Native.h"

#include <cerrno>
#include <system_error>

namespace Platform::File::Detail {

std::FILE* CreateNew(const std::filesystem::path& path)
{
    // "x": refuses a name that exists already.
    return std::fopen(path.c_str(), "wbx");
}

std::FILE* OpenRead(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

std::string ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return {};
    return std::generic_category().message(errno);
}

}  // namespace Platform::File::Detail
