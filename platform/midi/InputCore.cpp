#include "InputCore.h"

#include <atomic>

#include "HeaderFlags.h"

namespace Platform::MIDI::Detail {

namespace {

// Data bytes that follow a status byte; -1 for one that is not a message.
int DataLength(uint8_t status)
{
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    case 0xF6: return 0;
    default: return -1;
    }
}

}  // namespace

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

void CInputCore::Deliver(std::unique_lock<std::mutex>& state, InMsg msg, uintptr_t p1)
{
    uintptr_t time = Elapsed();
    state.unlock();
    Notify(msg, p1, time);
    state.lock();
}

void CInputCore::CompleteFront(std::unique_lock<std::mutex>& state, InMsg msg)
{
    Header* header = m_queue.front();
    m_queue.pop_front();
    header->next = nullptr;
    SetFlags(header, kHeaderDone, kHeaderInQueue);
    Deliver(state, msg, reinterpret_cast<uintptr_t>(header));
}

void CInputCore::CutOff(std::unique_lock<std::mutex>& state)
{
    if (m_sysex == SysEx::Filling && !m_queue.empty() && m_queue.front()->bytesRecorded > 0)
        CompleteFront(state, InMsg::LongError);
    m_sysex = SysEx::None;
}

void CInputCore::Feed(const uint8_t* bytes, size_t length)
{
    std::lock_guard deliver(m_deliver);
    std::unique_lock state(m_state);
    for (size_t i = 0; i < length && m_started && m_connected; ++i)
        ParseByte(state, bytes[i]);
}

void CInputCore::ParseByte(std::unique_lock<std::mutex>& state, uint8_t byte)
{
    if (byte >= 0xF8) {  // real time: may sit anywhere, even inside SysEx
        Deliver(state, InMsg::Data, byte);
        return;
    }
    if (byte == 0xF0) {
        CutOff(state);
        DropShort(state);
        m_sysex = SysEx::Filling;
    } else if (byte >= 0x80 && byte != 0xF7) {
        CutOff(state);
        ParseShort(state, byte);
        return;
    } else if (m_sysex == SysEx::None) {
        ParseShort(state, byte);
        return;
    }

    if (m_sysex == SysEx::Filling && m_queue.empty())
        m_sysex = SysEx::Dropping;  // nowhere to put it: the message is lost
    if (m_sysex == SysEx::Filling) {
        Header* header = m_queue.front();
        header->data[header->bytesRecorded++] = byte;
        if (byte == 0xF7 || header->bytesRecorded >= header->bufferLength)
            CompleteFront(state, InMsg::LongData);
    }
    if (byte == 0xF7)
        m_sysex = SysEx::None;
}

uintptr_t CInputCore::Packed() const
{
    return static_cast<uintptr_t>(m_status | m_data[0] << 8 | m_data[1] << 16);
}

void CInputCore::DropShort(std::unique_lock<std::mutex>& state)
{
    if (m_status && m_have > 0)  // a message cut short by a status byte
        Deliver(state, InMsg::Error, Packed());
    m_status = 0;
    m_have = 0;
    m_data[0] = m_data[1] = 0;
}

void CInputCore::ParseShort(std::unique_lock<std::mutex>& state, uint8_t byte)
{
    if (byte >= 0x80) {
        DropShort(state);
        int need = DataLength(byte);
        if (need < 0) {  // undefined status or a stray end of SysEx
            Deliver(state, InMsg::Error, byte);
            return;
        }
        m_status = byte;
        m_need = static_cast<uint8_t>(need);
    } else {
        if (!m_status) {  // data with no status to run on
            Deliver(state, InMsg::Error, byte);
            return;
        }
        m_data[m_have++] = byte;
    }
    if (m_have < m_need)
        return;
    uintptr_t message = Packed();
    m_have = 0;
    m_data[0] = m_data[1] = 0;
    if (m_status >= 0xF0)  // system common messages cancel running status
        m_status = 0;
    Deliver(state, InMsg::Data, message);
}

void CInputCore::Disconnect()
{
    std::lock_guard deliver(m_deliver);
    std::unique_lock state(m_state);
    m_connected = false;
    CutOff(state);
}

Result CInputCore::Prepare(Header* header) { return PrepareHeader(m_state, header); }

Result CInputCore::Unprepare(Header* header) { return UnprepareHeader(m_state, header); }

Result CInputCore::AddBuffer(Header* header)
{
    if (!header || !header->data || header->bufferLength == 0)
        return kInvalidParam;
    std::lock_guard state(m_state);
    uint32_t flags = Flags(header);
    if (!(flags & kHeaderPrepared))
        return kUnprepared;
    if (flags & kHeaderInQueue)
        return kStillPlaying;
    header->bytesRecorded = 0;
    header->next = nullptr;
    SetFlags(header, kHeaderInQueue, kHeaderDone);
    m_queue.push_back(header);
    return kNoError;
}

Result CInputCore::Start()
{
    std::lock_guard state(m_state);
    if (!m_started) {
        m_started = true;
        m_startTime = std::chrono::steady_clock::now();
    }
    return kNoError;
}

Result CInputCore::Reset()
{
    std::lock_guard deliver(m_deliver);
    std::unique_lock state(m_state);
    m_started = false;
    CutOff(state);
    m_status = 0;
    m_have = 0;
    m_data[0] = m_data[1] = 0;
    // Only the buffers queued now come back; one queued from inside a
    // notification stays for the next start.
    std::deque<Header*> queued;
    queued.swap(m_queue);
    for (Header* header : queued) {
        header->next = nullptr;
        SetFlags(header, kHeaderDone, kHeaderInQueue);
        Deliver(state, InMsg::LongData, reinterpret_cast<uintptr_t>(header));
    }
    return kNoError;
}

bool CInputCore::HasQueued()
{
    std::lock_guard state(m_state);
    return !m_queue.empty();
}

}  // namespace Platform::MIDI::Detail
