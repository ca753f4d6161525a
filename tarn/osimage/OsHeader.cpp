/*
 * Writes and checks the fixed-size header of an OS image section. The header is the magic followed
 * by big-endian version, build, payload length and payload CRC-32. EncodeHeader and DecodeHeader
 * convert between the struct and those bytes. IntactOs goes further: it accepts a section only
 * when the stated length fits and the CRC matches. FillStandInOs writes a generated payload and
 * then a header that IntactOs accepts.
 */
#include "tarn/osimage/OsHeader.h"

namespace Tarn::OsImage {
namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();

void Put16(std::uint8_t* p, std::uint16_t v)
{
    // Fields are stored big-endian, e.g. 0x1234 becomes 0x12, 0x34.
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

std::uint32_t Get32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> bytes)
{
    // The CRC starts from all ones and is inverted at the end, so an empty span yields 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        crc = kCrcTable[(crc ^ b) & 0xFFu] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const COsHeader& header)
{
    std::array<std::uint8_t, kHeaderSize> out{};
    std::copy(kMagic.begin(), kMagic.end(), out.begin());
    Put16(&out[4], header.version);
    Put16(&out[6], header.build);
    // The version goes at offset 4, the build at 6, the length at 8 and the CRC at 12, all after
    // the magic.
    Put32(&out[8], header.payloadLength);
    Put32(&out[12], header.payloadCrc);
    return out;
}

std::optional<COsHeader> DecodeHeader(std::span<const std::uint8_t> section)
{
    if (section.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), section.begin()))
        return std::nullopt;
    const std::uint8_t* p = section.data();
    return COsHeader{Get16(p + 4), Get16(p + 6), Get32(p + 8), Get32(p + 12)};
}

std::optional<COsHeader> IntactOs(std::span<const std::uint8_t> section)
{
    auto header = DecodeHeader(section);
    // The subtraction cannot wrap, because DecodeHeader has already rejected sections shorter than
    // kHeaderSize. For example, 116 bytes allow a payload length of up to 100. Bytes past the
    // payload are not checked.
    if (!header || header->payloadLength > section.size() - kHeaderSize)
        return std::nullopt;
    if (Crc32(section.subspan(kHeaderSize, header->payloadLength)) != header->payloadCrc)
        return std::nullopt;
    return header;
}

void FillStandInOs(std::span<std::uint8_t> section, std::uint16_t version, std::uint16_t build)
{
    // The section must hold at least kHeaderSize bytes. The payload is filled first, so the CRC in
    // the header covers its final bytes.
    auto payload = section.subspan(kHeaderSize);
    // A xorshift pattern: looks like code to a byte sum and a CRC, and two
    // builds never share a payload.
    std::uint32_t x = 0x9E3779B9u ^ (std::uint32_t{version} << 16) ^ build;
    for (auto& b : payload) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    const COsHeader header{version, build, static_cast<std::uint32_t>(payload.size()), Crc32(payload)};
    const auto bytes = EncodeHeader(header);
    std::copy(bytes.begin(), bytes.end(), section.begin());
}

}  // namespace Tarn::OsImage
