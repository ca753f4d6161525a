/*
 * Maps addresses onto the flash bytes from the base; From gives the rest of flash from an address,
 * and is empty outside it.
 */
#include "emulator/detail/Flash.h"

#include <algorithm>

#include "tarn/osimage/OsHeader.h"

namespace Emulator::Detail {

std::span<uint8_t> CFlash::From(uint32_t address)
{
    // The subtraction runs only after address >= m_base, so it cannot wrap; with base 0x1000 and
    // size 0x100, 0x10FF gives one byte and 0x1100 gives an empty span.
    if (address < m_base || address - m_base >= m_bytes.size())
        return {};
    return std::span<uint8_t>(m_bytes).subspan(address - m_base);
}

std::span<const uint8_t> CFlash::From(uint32_t address) const
{
    return const_cast<CFlash*>(this)->From(address);
}

void CFlash::Load(std::span<const uint8_t> bytes)
{
    // Bytes of any other size are ignored, and the content stays as it was.
    if (bytes.size() == m_bytes.size())
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin());
}

uint32_t CFlash::Crc() const { return Tarn::OsImage::Crc32(m_bytes); }

}  // namespace Emulator::Detail
