// Windows: rename() refuses an existing target, so the move that replaces
// is MoveFileExW's. Paths go to the system in their wide form.

#include "platform/file/Native.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

namespace Platform::File::Detail {

namespace {

std::string SystemText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "Windows error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

std::FILE* CreateNew(const std::filesystem::path& path)
{
    // The C runtime's fopen knows no "x"; _O_EXCL is the same promise.
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        _wremove(path.c_str());
        errno = error;
    }
    return file;
}

std::FILE* OpenRead(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"rb"); }

std::string ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Write-through: the move is on the disk when the call returns, as the
    // flushed data before it.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return SystemText(GetLastError());
}

}  // namespace Platform::File::Detail
