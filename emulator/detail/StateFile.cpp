#include "emulator/detail/StateFile.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/file/ReadWholeFile.h"
#include "platform/file/WholeFile.h"

namespace Emulator::Detail {

// "KEMU", format 1, mode, updater version and build (16 bits each), flash
// base and size (32 bits each), all big-endian; then the flash.
namespace {

constexpr std::array<uint8_t, 4> kMagic = {'K', 'E', 'M', 'U'};
constexpr uint8_t kFormat = 1;

enum : size_t {
    kFormatAt = 4,
    kModeAt = 5,
    kVersionAt = 6,
    kBuildAt = 8,
    kBaseAt = 10,
    kSizeAt = 14,
    kHeadSize = 18,
};

void Put(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

}  // namespace

bool WriteStateFile(const std::string& path, const CStateHead& head, std::span<const uint8_t> flash,
                    std::string* error)
{
    std::vector<uint8_t> bytes(kMagic.begin(), kMagic.end());
    bytes.push_back(kFormat);
    bytes.push_back(static_cast<uint8_t>(head.mode));
    Put(bytes, head.updater.version, 2);
    Put(bytes, head.updater.build, 2);
    Put(bytes, head.flashBase, 4);
    Put(bytes, static_cast<uint32_t>(flash.size()), 4);
    try {
        Platform::File::WriteWholeFile(path, {bytes, flash});
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

std::optional<CStateFile> ReadStateFile(const std::string& path, uint32_t flashSize)
{
    std::vector<uint8_t> bytes;
    try {
        // Never more than the state of this flash: a larger file is not one.
        bytes = Platform::File::ReadWholeFile(path, kHeadSize + size_t{flashSize});
    } catch (const std::runtime_error&) {
        return std::nullopt;  // missing, unreadable or too large: no state of this instrument
    }
    if (bytes.size() < kHeadSize || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
        bytes[kFormatAt] != kFormat || bytes.size() - kHeadSize != Get(&bytes[kSizeAt], 4))
        return std::nullopt;
    CStateFile state;
    state.head.mode = bytes[kModeAt];
    state.head.updater = {static_cast<uint16_t>(Get(&bytes[kVersionAt], 2)),
                          static_cast<uint16_t>(Get(&bytes[kBuildAt], 2))};
    state.head.flashBase = Get(&bytes[kBaseAt], 4);
    state.flash.assign(bytes.begin() + kHeadSize, bytes.end());
    return state;
}

}  // namespace Emulator::Detail
