/*
 * A ring of length-prefixed messages carries bytes from one producer to a worker thread without
 * locks on the producer's side. m_written and m_read are running byte totals: Push writes a 4-byte
 * length and the bytes, then publishes the new total with release. Run wakes through m_wake,
 * copies each message out, returns its room, then calls the sink. m_delivered records progress
 * under a lock for Drain.
 */
#include "Relay.h"

#include <algorithm>
#include <cstring>

namespace Platform::MIDI::Detail {

CMessageRelay::CMessageRelay(Sink sink, size_t capacity)
    : m_ring(capacity), m_message(capacity), m_sink(std::move(sink))
{
    m_worker = std::thread([this] { Run(); });
}

CMessageRelay::~CMessageRelay()
{
    // Run checks the stop flag after every wake before reading, so messages still in the ring are
    // never delivered.
    m_stop.store(true);
    m_wake.Signal();
    m_worker.join();
}

bool CMessageRelay::Push(const uint8_t* bytes, size_t length, size_t keepFree)
{
    const size_t written = m_written.load(std::memory_order_relaxed);
    // The counts are running totals whose unsigned difference is the bytes held: written 70000 and
    // read 69990 mean 10 bytes held.
    const size_t held = written - m_read.load(std::memory_order_acquire);
    const size_t free = m_ring.size() - held;
    // keepFree is checked against free first so that free - keepFree cannot wrap. With free 100,
    // keepFree 50 and length 47, the footprint of 51 exceeds 50 and the push fails.
    if (length > m_ring.size() || keepFree > free || Footprint(length) > free - keepFree)
        return false;
    const auto size = static_cast<uint32_t>(length);
    uint8_t prefix[kLengthSize];
    std::memcpy(prefix, &size, kLengthSize);
    Write(written, prefix, kLengthSize);
    Write(written + kLengthSize, bytes, length);
    // The release store makes the bytes visible before the worker's acquire load sees the new
    // total.
    m_written.store(written + Footprint(length), std::memory_order_release);
    m_wake.Signal();
    return true;
}

void CMessageRelay::Drain() const
{
    const size_t written = m_written.load(std::memory_order_acquire);
    std::unique_lock lock(m_deliveredLock);
    // Only messages pushed before the call are waited for, since written was read first.
    m_deliveredChanged.wait(lock, [&] { return m_delivered >= written; });
}

void CMessageRelay::Run()
{
    for (;;) {
        m_wake.Wait();
        if (m_stop.load())
            return;
        size_t read = m_read.load(std::memory_order_relaxed);
        const size_t written = m_written.load(std::memory_order_acquire);
        while (read != written) {
            uint8_t prefix[kLengthSize];
            Read(read, prefix, kLengthSize);
            uint32_t length = 0;
            std::memcpy(&length, prefix, kLengthSize);
            // length is at most the capacity because Push refuses longer messages, so m_message
            // always has room.
            Read(read + kLengthSize, m_message.data(), length);
            read += kLengthSize + length;
            // The room goes back before the sink runs: it may take a while.
            m_read.store(read, std::memory_order_release);
            m_sink(m_message.data(), length);
            {
                std::lock_guard lock(m_deliveredLock);
                // This is set after the sink returns, so Drain returns only once the sink is
                // finished with the message.
                m_delivered = read;
            }
            m_deliveredChanged.notify_all();
        }
    }
}

void CMessageRelay::Write(size_t at, const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return;
    const size_t start = at % m_ring.size();
    // With ring size 16, at 30 and length 5: start is 14, two bytes go to 14 and 15, three go to 0
    // through 2. Without a wrap the second copy moves nothing.
    const size_t first = std::min(length, m_ring.size() - start);
    std::memcpy(m_ring.data() + start, bytes, first);
    std::memcpy(m_ring.data(), bytes + first, length - first);
}

void CMessageRelay::Read(size_t at, uint8_t* bytes, size_t length) const
{
    if (length == 0)
        return;
    const size_t start = at % m_ring.size();
    const size_t first = std::min(length, m_ring.size() - start);
    std::memcpy(bytes, m_ring.data() + start, first);
    std::memcpy(bytes + first, m_ring.data(), length - first);
}

}  // namespace Platform::MIDI::Detail
