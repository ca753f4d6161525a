#pragma once
// The input side every backend shares: the buffer queue, start and reset,
// and the receiving end of the message assembler, which lays SysEx into the
// queued buffers and hands the rest on as short messages. Backends only
// feed it raw bytes.

#include "MessageAssembler.h"
#include "MidiService.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace Platform::MIDI::Detail {

class CInputCore final : private CMessageAssembler::IReceiver {
public:
    CInputCore(InDevice* owner, InCallback callback, void* context);
    CInputCore(const CInputCore&) = delete;
    CInputCore& operator=(const CInputCore&) = delete;

    /// Bytes as they came off the wire, in any chunking. One backend thread
    /// at a time, for this and the two below.
    void Feed(const uint8_t* bytes, size_t length);
    /// The backend found a message broken off: a SysEx message in progress
    /// is cut off (LongError); input goes on.
    void Break();
    /// A short message the backend found invalid, packed as Data's.
    void FeedInvalid(uint32_t packed);
    /// The port went away: a SysEx message in progress is cut off, and the
    /// receiver hears Close with kGone. Any thread; once only.
    void Disconnect();

    Result Prepare(Header* header);
    Result Unprepare(Header* header);
    Result AddBuffer(Header* header);
    Result Start();
    Result Reset();
    bool HasQueued();

    void Notify(InMsg msg, uintptr_t p1, uintptr_t p2);

private:
    size_t SysExBytes(const uint8_t* bytes, size_t length) override;
    void SysExEnd() override;
    void SysExBroken() override;
    void ShortMessage(uint32_t packed) override;
    void Invalid(uint32_t packed) override;

    // Whether input flows (m_deliver held).
    bool Flowing();
    void Deliver(InMsg msg, uintptr_t p1);
    // Runs with m_state held by `state` and releases it for the callback.
    void Return(std::unique_lock<std::mutex>& state, Header* header, InMsg msg);
    void ReturnFilling(InMsg msg);
    uintptr_t Elapsed() const;

    InDevice* const m_owner;
    const InCallback m_callback;
    void* const m_context;

    // Serialises assembling and buffer completion (feeds, reset, disconnect)
    // so that reset returns only after every completion has been delivered.
    std::mutex m_deliver;
    CMessageAssembler m_assembler{*this};  // under m_deliver
    // The buffer the message in progress is laid into, under m_deliver. It
    // stays at the front of the queue until it is returned: only this side
    // takes buffers off.
    Header* m_filling = nullptr;

    // Guards the queue and the fields below; never held across a callback.
    std::mutex m_state;
    std::deque<Header*> m_queue;
    bool m_started = false;
    bool m_connected = true;
    std::chrono::steady_clock::time_point m_startTime{};
};

}  // namespace Platform::MIDI::Detail
