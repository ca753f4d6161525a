#include "emulator/detail/Pacer.h"

#include <algorithm>
#include <cstdint>

namespace Emulator::Detail {

namespace {

// A start bit, eight data bits and a stop bit.
constexpr uint64_t kBitsPerByte = 10;

}  // namespace

CPacer::CPacer(unsigned baud)
{
    if (baud)
        m_byteTime = std::chrono::nanoseconds(kBitsPerByte * 1'000'000'000ull / baud);
}

CPacer::Clock::time_point CPacer::Through(Clock::time_point ready, size_t bytes)
{
    if (m_byteTime == Clock::duration::zero())
        return ready;
    m_free = std::max(ready, m_free) + m_byteTime * static_cast<long>(bytes);
    return m_free;
}

}  // namespace Emulator::Detail
