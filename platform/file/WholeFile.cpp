#include "platform/file/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Platform::File {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& step, int error)
{
    throw std::runtime_error("cannot write " + path.string() + ": " + step + ": " +
                             std::generic_category().message(error));
}

// The one step that differs between systems. POSIX rename replaces an
// existing target in one go; on Windows std::rename refuses an existing
// target, and MoveFileExW with MOVEFILE_REPLACE_EXISTING belongs here.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    if (std::rename(from.string().c_str(), to.string().c_str()) != 0)
        error.assign(errno, std::generic_category());
}

// A new file beside `path` that nobody else is writing: "x" refuses a name
// that exists already.
std::FILE* CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temp)
{
    std::random_device entropy;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    const char* const kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    int error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix = ".tmp-";
        for (int i = 0; i < 8; ++i)
            suffix += kDigits[digit(entropy)];
        temp = path;
        temp += suffix;
        errno = 0;
        if (std::FILE* file = std::fopen(temp.string().c_str(), "wbx"))
            return file;
        error = errno;
        if (error != EEXIST)
            break;
    }
    Fail(path, "cannot create a temporary file beside it", error ? error : EIO);
}

}  // namespace

void WriteWholeFile(const std::filesystem::path& path, std::initializer_list<std::span<const uint8_t>> parts)
{
    std::filesystem::path temp;
    std::FILE* file = CreateTemporary(path, temp);
    const auto abandon = [&](const std::string& step, int error) {
        if (file)
            std::fclose(file);
        std::remove(temp.string().c_str());
        Fail(path, step + " " + temp.filename().string(), error ? error : EIO);
    };

    for (const auto& part : parts) {
        errno = 0;
        if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file) != part.size())
            abandon("writing", errno);
    }
    errno = 0;
    if (std::fflush(file) != 0)
        abandon("flushing", errno);
    errno = 0;
    const int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        abandon("closing", errno);

    std::error_code error;
    ReplaceFile(temp, path, error);
    if (error)
        abandon("renaming", error.value());
}

}  // namespace Platform::File
