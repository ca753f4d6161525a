#pragma once
// An answer on its way to the wire.

#include <chrono>
#include <cstdint>
#include <vector>

namespace Emulator::Detail {

struct CAnswer {
    std::vector<uint8_t> frame;
    /// Counted from when the request's last byte was in.
    std::chrono::milliseconds delay{0};
    int copies = 1;
};

}  // namespace Emulator::Detail
