#pragma once
// Frame checksum and section byte sum.

#include <cstddef>
#include <cstdint>

namespace Tarn::Port {

/// CRC-16 with polynomial 0x1021, most significant bit first, no reflection,
/// no final XOR (0x29B1 over "123456789" from 0xFFFF). Frames start at 0xFFFF.
uint16_t Crc16(const uint8_t* bytes, size_t length, uint16_t start);

/// `start` plus every byte, modulo 65536.
uint16_t Sum16(const uint8_t* bytes, size_t length, uint16_t start);

}  // namespace Tarn::Port
