#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// The container of the embedded OS image (the "PNC-file"), shared by the
/// parser and the image builder so both agree on every offset.
///
/// Layout, all words big-endian: a header of four 20-byte entries (id,
/// version, build, address, length), then the used sections' bytes one after
/// another in entry order, without padding. An unused entry has all five
/// words set to kUnused. Section ids: 0 OS, 1 TP, 2 and 3 reserved.
namespace Pnc {

inline constexpr std::size_t kEntryCount = 4;
inline constexpr std::size_t kWordsPerEntry = 5;
inline constexpr std::size_t kEntrySize = kWordsPerEntry * 4;         // 20
inline constexpr std::size_t kHeaderSize = kEntryCount * kEntrySize;  // 80
inline constexpr std::uint32_t kUnused = 0xFFFFFFFFu;

inline constexpr std::uint32_t kSectionOS = 0;
inline constexpr std::uint32_t kSectionTP = 1;

/// The largest image or section file the tools read. An OS image is well
/// under 1 MiB; the limit keeps a wrong file, or a device that never ends,
/// from filling the memory.
inline constexpr std::size_t kMaxFileSize = std::size_t{64} << 20;

}  // namespace Pnc

/// One header entry, words in stored order.
struct PncSectionEntry {
    std::uint32_t id = Pnc::kUnused;
    std::uint32_t version = Pnc::kUnused;  ///< hundredths: 300 is v3.00
    std::uint32_t build = Pnc::kUnused;
    std::uint32_t address = Pnc::kUnused;  ///< destination in the instrument's memory
    std::uint32_t length = Pnc::kUnused;   ///< bytes of the section

    bool IsUnused() const { return id == Pnc::kUnused; }
    bool operator==(const PncSectionEntry&) const = default;
};

namespace Pnc {

/// The five words of `entry` as the header stores them.
inline std::array<std::uint8_t, kEntrySize> EncodeEntry(const PncSectionEntry& entry)
{
    const std::uint32_t words[kWordsPerEntry] = {entry.id, entry.version, entry.build, entry.address,
                                                 entry.length};
    std::array<std::uint8_t, kEntrySize> out{};
    for (std::size_t w = 0; w < kWordsPerEntry; ++w) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * b));
        }
    }
    return out;
}

/// The big-endian word at `p`; the caller has checked that four bytes are there.
inline std::uint32_t ReadWord(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace Pnc
