#pragma once
// Hands MIDI messages from a thread that must never wait to one that may.
// JACK calls RtMidi's input callback on its realtime process thread; a lock
// taken there (the input core's, the toolkit's event queue) can be held by
// a thread the scheduler has put aside, the cycle overruns and JACK drops
// events. The relay's producer side takes no lock and allocates nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <semaphore>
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
    /// the ring has no room for it.
    bool Push(const uint8_t* bytes, size_t length);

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
    std::atomic<size_t> m_delivered{0};
    std::atomic<bool> m_stop{false};
    std::counting_semaphore<> m_wake{0};
    Sink m_sink;
    std::thread m_worker;
};

}  // namespace Platform::MIDI::Detail
