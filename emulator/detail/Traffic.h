#pragma once
// Frames of each kind the instrument heard and sent.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "emulator/detail/Kinds.h"

namespace Emulator::Detail {

class CTraffic {
public:
    /// A frame the port took with `portResult`: counted when it passed the
    /// frame checks, whether or not its payload fitted its message.
    void Heard(const std::vector<uint8_t>& frame, unsigned portResult);
    void Sent(const std::vector<uint8_t>& frame);

    /// By kind as CAnswerFault names it; 0 for unknown names.
    unsigned HeardOf(std::string_view kind) const { return Count(m_heard, kind); }
    unsigned SentOf(std::string_view kind) const { return Count(m_sent, kind); }

private:
    using Counts = std::array<unsigned, kKindSlots>;
    static unsigned Count(const Counts& counts, std::string_view kind);

    Counts m_heard{};
    Counts m_sent{};
};

}  // namespace Emulator::Detail
