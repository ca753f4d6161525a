#pragma once
// The instrument's MIDI wire: bytes paced in and assembled into frames,
// answers paced out and sent at their times, all on the timed queue's thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "emulator/detail/Answer.h"
#include "emulator/detail/Pacer.h"
#include "emulator/detail/TimedQueue.h"
#include "platform/midi/MessageAssembler.h"

namespace Emulator::Detail {

class CWire {
public:
    using Clock = CTimedQueue::Clock;
    using Frame = std::vector<uint8_t>;
    /// Whole frames in, with when their last byte was in.
    using FramesIn = std::function<void(const std::vector<Frame>& frames, Clock::time_point heard)>;
    /// One frame out, at its time.
    using FrameOut = std::function<void(const Frame& frame)>;

    CWire(CTimedQueue& queue, unsigned baud, FramesIn framesIn, FrameOut frameOut);

    /// Bytes as they arrive on the instrument's input, from any thread.
    void Receive(const uint8_t* bytes, size_t length);
    /// Sends each answer `delay` after `heard` (at the earliest), each copy
    /// behind the bytes before it.
    void Send(const std::vector<CAnswer>& answers, Clock::time_point heard);

private:
    void Assemble(const Frame& bytes, Clock::time_point heard);

    // Longer messages than this are no frame of ours: 4096 bytes before the
    // end byte.
    static constexpr size_t kMaxFrame = 4096 + 1;

    CTimedQueue& m_queue;
    FramesIn m_framesIn;
    FrameOut m_frameOut;
    std::mutex m_paceLock;
    CPacer m_in;
    CPacer m_out;
    Platform::MIDI::CSysExReader m_reader{kMaxFrame};  // the queue's thread only
};

}  // namespace Emulator::Detail
