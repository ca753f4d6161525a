/*
 * Paces the emulated instrument's MIDI traffic through two pacers and the timed queue. Receive
 * posts each chunk at the time the input pacer gives, then Assemble turns it into whole frames on
 * the queue's thread. Send posts every copy of each answer at its paced time, out through the
 * frame-out callback.
 */
#include "emulator/detail/Wire.h"

namespace Emulator::Detail {

CWire::CWire(CTimedQueue& queue, unsigned baud, FramesIn framesIn, FrameOut frameOut)
    : m_queue(queue), m_framesIn(std::move(framesIn)), m_frameOut(std::move(frameOut)), m_in(baud),
      m_out(baud)
{}

void CWire::Receive(const uint8_t* bytes, size_t length)
{
    // Null or empty input is dropped before it takes any pacer time.
    if (!bytes || !length)
        return;
    // Receive may run on any thread, so the lock keeps its pacing apart from Send's.
    std::lock_guard lock(m_paceLock);
    m_queue.Post(m_in.Through(Clock::now(), length), [this, chunk = Frame(bytes, bytes + length)](
                                                         Clock::time_point due) { Assemble(chunk, due); });
}

void CWire::Assemble(const Frame& bytes, Clock::time_point heard)
{
    std::vector<Frame> frames;
    m_reader.Feed(bytes.data(), bytes.size(), frames);
    if (!frames.empty())
        m_framesIn(frames, heard);
}

void CWire::Send(const std::vector<CAnswer>& answers, Clock::time_point heard)
{
    std::lock_guard lock(m_paceLock);
    // Each copy is posted through the output pacer, so it goes out behind the bytes posted before
    // it.
    for (const auto& a : answers)
        for (int i = 0; i < a.copies; ++i)
            m_queue.Post(m_out.Through(heard + a.delay, a.frame.size()),
                         [this, frame = a.frame](Clock::time_point) { m_frameOut(frame); });
}

}  // namespace Emulator::Detail
