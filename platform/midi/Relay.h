#pragma once
// Hands MIDI messages from a thread that must never wait to one that may.
// JACK calls RtMidi's input callback on its realtime process thread; a lock
// taken there (the input core's, the toolkit's event queue) can be held by
// a thread the scheduler has put aside, the cycle overruns and JACK drops
// events. winmm forbids calls into itself from its callbacks. The relay's
// producer side takes no lock and allocates nothing.

#include "Wakeup.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Platform::MIDI::Detail {

class CMessageRelay {
public:
    using Sink = std::function<void(const uint8_t* bytes, size_t length)>;

    /// Starts the worker that calls `sink` with each message, in order.
    explicit CMessageRelay(Sink sink, size_t capacity = size_t{1} << 16);
    /// Stops the worker; messages not yet delivered are dropped.
    ~CMessageRelay();
    CMessageRelay(const CMessageRelay&) = delete;
    CMessageRelay& operator=(const CMessageRelay&) = delete;

    /// One producer thread only. Returns false, dropping the message, when
    /// the ring has no room for it with `keepFree` bytes to spare: a
    /// producer keeps room that way for messages that must never be dropped.
    bool Push(const uint8_t* bytes, size_t length, size_t keepFree = 0);

    /// Bytes of the ring that a message of `length` bytes takes.
    static constexpr size_t Footprint(size_t length) { return kLengthSize + length; }

    /// Waits until every message pushed so far has left the sink.
    void Drain() const;

private:
    static constexpr size_t kLengthSize = sizeof(uint32_t);

    void Run();
    void Write(size_t at, const uint8_t* bytes, size_t length);
    void Read(size_t at, uint8_t* bytes, size_t length) const;

    std::vector<uint8_t> m_ring;
    std::vector<uint8_t> m_message;  // the worker's copy of one message
    // Running byte counts; their difference is what the ring holds.
    std::atomic<size_t> m_written{0};
    std::atomic<size_t> m_read{0};
    std::atomic<bool> m_stop{false};
    CWakeup m_wake;
    // The worker's progress, for Drain; the worker may take a lock.
    mutable std::mutex m_deliveredLock;
    mutable std::condition_variable m_deliveredChanged;
    size_t m_delivered = 0;
    Sink m_sink;
    std::thread m_worker;
};

}  // namespace Platform::MIDI::Detail
