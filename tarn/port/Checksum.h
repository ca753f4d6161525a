#pragma once
// Frame checksum and section byte sum.

#include <cstddef>
#include <cstdint>

namespace Tarn::Port {

/// CRC-16 with polynomial 0x1021, most significant bit first, no reflection,
/// no final XOR (0x29B1 over "123456789" from 0xFFFF). Frames start at 0xFFFF.
uint16_t Crc16(const uint8_t* bytes, size_t length, uint16_t start);

/// The checksum byte of a frame: the top seven bits of the CRC-16 from
/// 0xFFFF over everything before it (F0 to the last payload byte), so that
/// it stays a MIDI data byte.
inline uint8_t FrameChecksum(const uint8_t* bytes, size_t length)
{
    return static_cast<uint8_t>(Crc16(bytes, length, 0xFFFF) >> 9);
}

/// `start` plus every byte, modulo 65536.
uint16_t Sum16(const uint8_t* bytes, size_t length, uint16_t start);

}  // namespace Tarn::Port
