/*
 * Reads a file whole into memory, opening it through the platform layer and reading it in 64 KiB
 * chunks. It refuses directories and files larger than `maxBytes`. Every failure throws
 * std::runtime_error naming the path and the reason, and the unique_ptr closes the file on every
 * exit.
 */
#include "platform/file/ReadWholeFile.h"

#include "platform/file/Native.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Platform::File {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& reason)
{
    throw std::runtime_error("cannot read " + Detail::PathText(path) + ": " + reason);
}

// A failed call that left errno at 0 reports EIO's text.
std::string Reason(int error) { return std::generic_category().message(error ? error : EIO); }

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    // fopen gives a directory a stream on some systems; its read fails with
    // a text less clear than this one.
    std::error_code statusError;
    if (std::filesystem::is_directory(path, statusError))
        Fail(path, "it is a directory");

    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(Detail::OpenRead(path), &std::fclose);
    if (!file)
        Fail(path, Reason(errno));

    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (;;) {
        // One byte beyond the limit is asked for so that an oversized file shows itself: with
        // maxBytes 10, an 11-byte file yields 11 bytes and fails the size check.
        const std::size_t room = maxBytes - bytes.size() + 1;
        errno = 0;
        const std::size_t got = std::fread(chunk, 1, room < sizeof chunk ? room : sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (bytes.size() > maxBytes)
            Fail(path, "larger than " + std::to_string(maxBytes) + " bytes");
        // A short read ends the loop either way; ferror tells a failed read from the end of the
        // file.
        if (got == 0 || std::feof(file.get())) {
            if (std::ferror(file.get()))
                Fail(path, Reason(errno));
            break;
        }
    }
    return bytes;
}

}  // namespace Platform::File
