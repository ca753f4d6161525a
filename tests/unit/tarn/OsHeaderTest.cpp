/*
 * Checks the OS image header helpers. Crc32 is tested against the common check value. A section
 * filled by FillStandInOs must read back as intact with its version, build and payload length.
 * Several kinds of damage must make IntactOs refuse the section.
 */
#include "tarn/osimage/OsHeader.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace Tarn::OsImage;

TEST(OsHeader, Crc32CheckValue)
{
    constexpr std::string_view check = "123456789";
    // 0xCBF43926 is the well-known check value of the common reflected CRC-32 over these nine
    // digits, so it fixes polynomial, initial value, reflection and final xor together.
    EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
}

TEST(OsHeader, StandInOsIsIntactAndCarriesItsVersion)
{
    std::vector<std::uint8_t> section(4096);
    FillStandInOs(section, 300, 222);
    const auto header = IntactOs(section);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 300);
    EXPECT_EQ(header->build, 222);
    // The payload is whatever follows the header, so a 4096-byte section holds 4096 minus
    // kHeaderSize payload bytes.
    EXPECT_EQ(header->payloadLength, 4096u - kHeaderSize);
    // Big-endian on the wire: 300 = 0x012C.
    EXPECT_EQ(section[4], 0x01);
    EXPECT_EQ(section[5], 0x2C);
}

TEST(OsHeader, DamagedSectionsDoNotBoot)
{
    std::vector<std::uint8_t> good(512);
    FillStandInOs(good, 200, 100);

    auto flipped = good;
    flipped[300] ^= 0x01;
    EXPECT_FALSE(IntactOs(flipped)) << "payload byte changed";

    std::vector<std::uint8_t> erased(512, 0xFF);
    EXPECT_FALSE(IntactOs(erased)) << "erased flash";

    auto longer = good;
    longer[8] = 0x7F;  // payload length far past the section
    EXPECT_FALSE(IntactOs(longer));

    EXPECT_FALSE(DecodeHeader(std::span(good).first(kHeaderSize - 1)));
    // The damaged copies above were separate vectors, so the original must still check out intact.
    EXPECT_TRUE(IntactOs(good));
}
