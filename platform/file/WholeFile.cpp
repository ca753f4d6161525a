/*
 * Writes a file whole by creating a randomly named temporary file beside the target, writing every
 * part into it, flushing and closing it, then moving it over the target with Detail::ReplaceWith.
 * Every failure throws one std::runtime_error from Fail, naming the target, the step and the
 * reason. Once the temporary exists, failures go through abandon, which also closes and removes
 * it.
 */
#include "platform/file/WholeFile.h"

#include "platform/file/Native.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Platform::File {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& step, const std::string& why)
{
    throw std::runtime_error("cannot write " + Detail::PathText(path) + ": " + step + ": " + why);
}

// A failure that left errno at zero is worded as EIO, so the message never reports success.
std::string ErrnoText(int error) { return std::generic_category().message(error ? error : EIO); }

// A new file beside `path` that nobody else is writing.
std::FILE* CreateTemporary(const std::filesystem::path& path, std::filesystem::path& temp)
{
    std::random_device entropy;
    std::uniform_int_distribution<unsigned> digit(0, 35);
    const char* const kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    int error = 0;
    // 36 symbols in 8 places give 36^8 names; only EEXIST, a name already taken, earns another of
    // the 16 tries.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix = ".tmp-";
        for (int i = 0; i < 8; ++i)
            suffix += kDigits[digit(entropy)];
        temp = path;
        temp += suffix;
        errno = 0;
        if (std::FILE* file = Detail::CreateNew(temp))
            return file;
        error = errno;
        if (error != EEXIST)
            break;
    }
    // Reached after 16 collisions, with EEXIST, or at once with any other error.
    Fail(path, "cannot create a temporary file beside it", ErrnoText(error));
}

}  // namespace

namespace Detail {

std::string PathText(const std::filesystem::path& path)
{
    // u8string yields UTF-8 whatever the native path encoding is.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace Detail

void WriteWholeFile(const std::filesystem::path& path, std::initializer_list<std::span<const uint8_t>> parts)
{
    std::filesystem::path temp;
    std::FILE* file = CreateTemporary(path, temp);
    // The file is closed only while still open; the removal's own error is dropped.
    const auto abandon = [&](const std::string& step, const std::string& why) {
        if (file)
            std::fclose(file);
        std::error_code ignored;  // the failure that brought us here is the one to tell
        std::filesystem::remove(temp, ignored);
        Fail(path, step + " " + Detail::PathText(temp.filename()), why);
    };

    for (const auto& part : parts) {
        errno = 0;
        if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file) != part.size())
            abandon("writing", ErrnoText(errno));
    }
    errno = 0;
    if (std::fflush(file) != 0)
        abandon("flushing", ErrnoText(errno));
    errno = 0;
    const int closed = std::fclose(file);
    // Cleared before the check so that abandon after a failed close or rename never closes the
    // file twice.
    file = nullptr;
    if (closed != 0)
        abandon("closing", ErrnoText(errno));

    if (const std::string why = Detail::ReplaceWith(temp, path); !why.empty())
        abandon("renaming", why);
}

}  // namespace Platform::File
