/*
 * Takes raw bytes from a backend, runs them through a message assembler, and turns what comes out
 * into callback notifications. Short messages go out as Data or Error with the milliseconds since
 * Start. SysEx bytes are laid into caller-queued buffers, which come back as LongData or
 * LongError. Two locks split the work: m_deliver serialises feeding, reset and disconnect, and
 * m_state guards the queue and flags and is dropped before each callback. Input is passed on only
 * between Start and Reset while the port is connected.
 */
#include "InputCore.h"

#include "HeaderFlags.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Platform::MIDI::Detail {

CInputCore::CInputCore(InDevice* owner, InCallback callback, void* context)
    : m_owner(owner), m_callback(callback), m_context(context)
{}

void CInputCore::Notify(InMsg msg, uintptr_t p1, uintptr_t p2)
{
    if (m_callback)
        m_callback(m_owner, msg, m_context, p1, p2);
}

uintptr_t CInputCore::Elapsed() const
{
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_startTime);
    return static_cast<uintptr_t>(ms.count());
}

void CInputCore::Deliver(InMsg msg, uintptr_t p1)
{
    uintptr_t time = 0;
    {
        std::lock_guard state(m_state);
        // m_startTime is written by Start under m_state, so it is read under the same lock; the
        // lock is gone before the callback runs.
        time = Elapsed();
    }
    Notify(msg, p1, time);
}

void CInputCore::Return(std::unique_lock<std::mutex>& state, Header* header, InMsg msg)
{
    MarkDone(header);
    const uintptr_t time = Elapsed();
    // The callback may call AddBuffer or Prepare, which take m_state, so the lock has to be
    // released first.
    state.unlock();
    Notify(msg, reinterpret_cast<uintptr_t>(header), time);
}

void CInputCore::ReturnFilling(InMsg msg)
{
    if (!m_filling)
        return;
    std::unique_lock state(m_state);
    // m_filling is always the front of the queue, so popping the front removes exactly this
    // buffer.
    m_queue.pop_front();
    Return(state, std::exchange(m_filling, nullptr), msg);
}

bool CInputCore::Flowing()
{
    // Only reset and disconnect stop input, and they wait for m_deliver.
    std::lock_guard state(m_state);
    return m_started && m_connected;
}

void CInputCore::Feed(const uint8_t* bytes, size_t length)
{
    std::lock_guard deliver(m_deliver);
    if (Flowing())
        m_assembler.Feed(bytes, length);
}

void CInputCore::Break()
{
    std::lock_guard deliver(m_deliver);
    if (Flowing())
        m_assembler.Break();
}

void CInputCore::FeedInvalid(uint32_t packed)
{
    std::lock_guard deliver(m_deliver);
    if (Flowing())
        Invalid(packed);
}

size_t CInputCore::SysExBytes(const uint8_t* bytes, size_t length)
{
    size_t taken = 0;
    while (taken < length) {
        // The buffer stays in the queue while it is filled, so a Reset can still find it and
        // return it.
        if (!m_filling) {
            std::lock_guard state(m_state);
            if (m_queue.empty())
                break;  // nowhere to put them: the message is lost
            m_filling = m_queue.front();
        }
        Header& header = *m_filling;
        // Example: bufferLength 64, bytesRecorded 60, 10 bytes pending gives n = 4. The full
        // buffer goes back as LongData, and the loop takes the next buffer for the remaining 6
        // bytes.
        const uint32_t room = header.bufferLength - std::min(header.bytesRecorded, header.bufferLength);
        const size_t n = std::min<size_t>(length - taken, room);
        std::memcpy(header.data + header.bytesRecorded, bytes + taken, n);
        header.bytesRecorded += static_cast<uint32_t>(n);
        taken += n;
        if (header.bytesRecorded >= header.bufferLength)
            ReturnFilling(InMsg::LongData);  // a longer message goes on in the next buffer
    }
    return taken;
}

void CInputCore::SysExEnd() { ReturnFilling(InMsg::LongData); }

void CInputCore::SysExBroken() { ReturnFilling(InMsg::LongError); }

void CInputCore::ShortMessage(uint32_t packed) { Deliver(InMsg::Data, packed); }

void CInputCore::Invalid(uint32_t packed) { Deliver(InMsg::Error, packed); }

void CInputCore::Disconnect()
{
    std::lock_guard deliver(m_deliver);
    {
        std::lock_guard state(m_state);
        // A second Disconnect sees false here and returns without a second Close.
        if (!m_connected)
            return;
        m_connected = false;
    }
    // A SysEx message in progress comes back as LongError before the receiver hears Close.
    m_assembler.Break();
    Notify(InMsg::Close, kGone, 0);
}

Result CInputCore::Prepare(Header* header) { return PrepareHeader(m_state, header); }

Result CInputCore::Unprepare(Header* header) { return UnprepareHeader(m_state, header); }

Result CInputCore::AddBuffer(Header* header)
{
    if (!HasBuffer(header))
        return kInvalidParam;
    std::lock_guard state(m_state);
    if (Result result = CheckQueueable(header))
        return result;
    // The count is cleared so a reused buffer is filled from its start.
    header->bytesRecorded = 0;
    MarkQueued(header);
    m_queue.push_back(header);
    return kNoError;
}

Result CInputCore::Start()
{
    std::lock_guard state(m_state);
    // A second Start keeps the first start time; only Reset clears m_started, so the clock
    // restarts on the next Start.
    if (!m_started) {
        m_started = true;
        m_startTime = std::chrono::steady_clock::now();
    }
    return kNoError;
}

Result CInputCore::Reset()
{
    // Taking m_deliver waits for a Feed in progress, so no completion can arrive after Reset
    // returns.
    std::lock_guard deliver(m_deliver);
    {
        std::lock_guard state(m_state);
        m_started = false;
    }
    // The Break returns the buffer being filled as LongError and pops it, before the remaining
    // buffers come back as LongData.
    m_assembler.Break();
    // Only the buffers queued now come back; one queued from inside a
    // notification stays for the next start.
    std::unique_lock state(m_state);
    std::deque<Header*> queued;
    queued.swap(m_queue);
    for (Header* header : queued) {
        Return(state, header, InMsg::LongData);
        // Return unlocked for the callback, so the lock is taken again for the next buffer.
        state.lock();
    }
    return kNoError;
}

bool CInputCore::HasQueued()
{
    std::lock_guard state(m_state);
    return !m_queue.empty();
}

}  // namespace Platform::MIDI::Detail
