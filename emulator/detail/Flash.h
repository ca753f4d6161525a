#pragma once
// The instrument's flash memory: a range of addresses from a base, erased
// to 0xFF.

#include <cstdint>
#include <span>
#include <vector>

namespace Emulator::Detail {

class CFlash {
public:
    static constexpr uint8_t kErased = 0xFF;

    CFlash(uint32_t base, uint32_t size) : m_base(base), m_bytes(size, kErased) {}

    uint32_t Base() const { return m_base; }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.size()); }
    std::span<const uint8_t> Bytes() const { return m_bytes; }

    /// Whether `size` bytes from `address` all lie in flash (no wrap-round).
    bool Holds(uint64_t address, uint64_t size) const
    {
        return address >= m_base && size <= m_bytes.size() && address - m_base <= m_bytes.size() - size;
    }
    /// The byte at `address`, which Holds.
    uint8_t* At(uint32_t address) { return m_bytes.data() + (address - m_base); }

    /// From `address` to the end of flash; empty when `address` lies outside.
    std::span<uint8_t> From(uint32_t address);
    std::span<const uint8_t> From(uint32_t address) const;

    /// Replaces the whole content with `bytes` of the same size.
    void Load(std::span<const uint8_t> bytes);

    /// CRC-32 of the whole flash.
    uint32_t Crc() const;

private:
    uint32_t m_base;
    std::vector<uint8_t> m_bytes;
};

}  // namespace Emulator::Detail
