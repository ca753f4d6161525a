/*
 * Computes the frame CRC-16 with a 256-entry table for polynomial 0x1021, and a plain byte sum,
 * both continuing from a start value the caller gives.
 */
#include "tarn/port/Checksum.h"

#include <array>

namespace Tarn::Port {

namespace {

// Built by the compiler, so it is complete before any frame can exist.
constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Each entry is the CRC of one byte placed in the high half and shifted out bit by bit,
        // most significant first.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

uint16_t Crc16(const uint8_t* bytes, size_t length, uint16_t start)
{
    uint16_t crc = start;
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ bytes[i]) & 0xFFu]);
    return crc;
}

uint16_t Sum16(const uint8_t* bytes, size_t length, uint16_t start)
{
    // A 32-bit accumulator truncated at the end gives the same result as wrapping after each byte.
    uint32_t sum = start;
    for (size_t i = 0; i < length; ++i)
        sum += bytes[i];
    return static_cast<uint16_t>(sum);
}

}  // namespace Tarn::Port
