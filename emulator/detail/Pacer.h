#pragma once
// Bytes one after another at a link's speed, as a MIDI cable carries them.

#include <chrono>
#include <cstddef>

namespace Emulator::Detail {

class CPacer {
public:
    using Clock = std::chrono::steady_clock;

    /// `baud` bits per second, 10 bits a byte (31250 gives 320 µs); 0 for
    /// no pacing.
    explicit CPacer(unsigned baud);

    /// When `bytes` bytes, ready at `ready`, are through: behind the bytes
    /// before them, at the link's speed. Without pacing, `ready`.
    Clock::time_point Through(Clock::time_point ready, size_t bytes);

private:
    Clock::duration m_byteTime{};
    Clock::time_point m_free{};
};

}  // namespace Emulator::Detail
