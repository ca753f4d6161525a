#include "emulator/UsbGadget.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace Emulator {

namespace {

namespace fs = std::filesystem;

constexpr const char* kControllers = "/sys/class/udc";

// The first line of a small attribute file, or nothing.
std::string ReadAttribute(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// configfs takes an attribute in one write, and says there whether it took it.
bool WriteAttribute(const fs::path& file, const std::string& value, std::string& error)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string line = value + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    const int writeErrno = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size())) {
        error = file.string() + ": cannot write \"" + value +
                "\": " + (written < 0 ? std::strerror(writeErrno) : "written in part");
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<CUsbGadget> CUsbGadget::Find(const std::string& path, std::string& error)
{
    std::error_code ec;
    std::vector<fs::path> functions;
    for (const auto& entry : fs::directory_iterator(fs::path(path) / "functions", ec))
        if (entry.path().filename().string().starts_with("midi."))
            functions.push_back(entry.path());
    if (ec || functions.empty()) {
        error = "no USB gadget with a MIDI function at " + path;
        return nullptr;
    }
    std::sort(functions.begin(), functions.end());
    std::unique_ptr<CUsbGadget> gadget(new CUsbGadget);
    gadget->m_path = path;
    gadget->m_cardId = ReadAttribute(functions.front() / "id");
    if (gadget->m_cardId.empty()) {
        error = "the MIDI function " + functions.front().string() + " names no sound card id";
        return nullptr;
    }
    return gadget;
}

bool CUsbGadget::Plug(const std::string& name, std::string& error)
{
    if (!Unplug(error))
        return false;
    std::error_code ec;
    std::vector<std::string> controllers;
    for (const auto& entry : fs::directory_iterator(kControllers, ec))
        controllers.push_back(entry.path().filename().string());
    if (ec || controllers.empty()) {
        error = std::string("no USB device controller in ") + kControllers;
        return false;
    }
    std::sort(controllers.begin(), controllers.end());
    // The host reads the product string as it enumerates the device: it is
    // in place before the device is plugged in.
    return WriteAttribute(fs::path(m_path) / "strings/0x409/product", name, error) &&
           WriteAttribute(fs::path(m_path) / "UDC", controllers.front(), error);
}

// Pulled out already (by hand, as a cable is pulled): nothing to do.
bool CUsbGadget::Unplug(std::string& error)
{
    const fs::path controller = fs::path(m_path) / "UDC";
    return ReadAttribute(controller).empty() || WriteAttribute(controller, "", error);
}

}  // namespace Emulator
