#pragma once
// The input side every backend shares: buffer queue, start/reset and the
// byte parser that lays SysEx into the queued buffers and turns the rest
// into short messages. Backends only feed it raw bytes.

#include "MidiService.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Platform::MIDI::Detail {

class CInputCore {
public:
    CInputCore(InDevice* owner, InCallback callback, void* context);
    CInputCore(const CInputCore&) = delete;
    CInputCore& operator=(const CInputCore&) = delete;

    /// Bytes as they came off the wire, in any chunking. One backend thread
    /// at a time.
    void Feed(const uint8_t* bytes, size_t length);
    /// The port went away: a SysEx message in progress is cut off.
    void Disconnect();

    Result Prepare(Header* header);
    Result Unprepare(Header* header);
    Result AddBuffer(Header* header);
    Result Start();
    Result Reset();
    bool HasQueued();

    void Notify(InMsg msg, uintptr_t p1, uintptr_t p2);

private:
    enum class SysEx { None, Filling, Dropping };

    // Both run with m_state held and release it around the callback.
    void Deliver(std::unique_lock<std::mutex>& state, InMsg msg, uintptr_t p1);
    void CompleteFront(std::unique_lock<std::mutex>& state, InMsg msg);
    void CutOff(std::unique_lock<std::mutex>& state);
    void ParseByte(std::unique_lock<std::mutex>& state, uint8_t byte);
    void ParseShort(std::unique_lock<std::mutex>& state, uint8_t byte);
    void DropShort(std::unique_lock<std::mutex>& state);
    uintptr_t Packed() const;
    uintptr_t Elapsed() const;

    InDevice* const m_owner;
    const InCallback m_callback;
    void* const m_context;

    // Serialises parsing and buffer completion (feeds, reset, disconnect)
    // so that reset returns only after every completion has been delivered.
    std::mutex m_deliver;
    // Guards the queue and the flags below; never held across a callback.
    std::mutex m_state;
    std::deque<Header*> m_queue;
    bool m_started = false;
    bool m_connected = true;
    std::chrono::steady_clock::time_point m_startTime{};

    // Parser state, touched only under m_deliver.
    SysEx m_sysex = SysEx::None;
    uint8_t m_status = 0;  // status of the short message being collected
    uint8_t m_need = 0;    // its data bytes
    uint8_t m_have = 0;
    uint8_t m_data[2] = {0, 0};
};

}  // namespace Platform::MIDI::Detail
