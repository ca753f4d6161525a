#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

/// The header that begins every OS the instrument boots. The instrument's
/// boot loader reads the installed version and build from it and starts the
/// OS only when the payload behind it is intact; the image builder writes it.
/// Layout, big-endian: magic "KOS1" (4), version (2), build (2),
/// payload length (4), CRC-32 of the payload (4); the payload follows.
namespace Tarn::OsImage {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'K', 'O', 'S', '1'};
inline constexpr std::size_t kHeaderSize = 16;

struct COsHeader {
    std::uint16_t version = 0;  ///< hundredths: 300 is v3.00
    std::uint16_t build = 0;
    std::uint32_t payloadLength = 0;
    std::uint32_t payloadCrc = 0;  ///< Crc32 of the payloadLength bytes after the header
};

/// CRC-32 (IEEE 802.3, reflected, init and final xor 0xFFFFFFFF); "123456789" gives 0xCBF43926.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const COsHeader& header);

/// The header at the start of `section`, if the magic is there and the
/// section is long enough to hold a header. Says nothing about the payload.
std::optional<COsHeader> DecodeHeader(std::span<const std::uint8_t> section);

/// The header of `section` when its payload lies wholly inside the section
/// and matches its CRC: what a boot loader would agree to start.
std::optional<COsHeader> IntactOs(std::span<const std::uint8_t> section);

/// A section of `sectionSize` bytes holding header and payload: the payload
/// is a deterministic pattern seeded by version and build, filling the rest.
/// Stands in for a real OS wherever the build has none.
/// Precondition: sectionSize >= kHeaderSize.
void FillStandInOs(std::span<std::uint8_t> section, std::uint16_t version, std::uint16_t build);

}  // namespace Tarn::OsImage
