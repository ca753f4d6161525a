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
    m_stop.store(true);
    m_wake.release();
    m_worker.join();
}

bool CMessageRelay::Push(const uint8_t* bytes, size_t length)
{
    const size_t written = m_written.load(std::memory_order_relaxed);
    const size_t held = written - m_read.load(std::memory_order_acquire);
    if (length > m_ring.size() - kLengthSize || kLengthSize + length > m_ring.size() - held)
        return false;
    const auto size = static_cast<uint32_t>(length);
    uint8_t prefix[kLengthSize];
    std::memcpy(prefix, &size, kLengthSize);
    Write(written, prefix, kLengthSize);
    Write(written + kLengthSize, bytes, length);
    m_written.store(written + kLengthSize + length, std::memory_order_release);
    m_wake.release();
    return true;
}

void CMessageRelay::Drain() const
{
    for (size_t delivered = m_delivered.load(); delivered != m_written.load(); delivered = m_delivered.load())
        m_delivered.wait(delivered);
}

void CMessageRelay::Run()
{
    for (;;) {
        m_wake.acquire();
        if (m_stop.load())
            return;
        size_t read = m_read.load(std::memory_order_relaxed);
        const size_t written = m_written.load(std::memory_order_acquire);
        while (read != written) {
            uint8_t prefix[kLengthSize];
            Read(read, prefix, kLengthSize);
            uint32_t length = 0;
            std::memcpy(&length, prefix, kLengthSize);
            Read(read + kLengthSize, m_message.data(), length);
            read += kLengthSize + length;
            // The room goes back before the sink runs: it may take a while.
            m_read.store(read, std::memory_order_release);
            m_sink(m_message.data(), length);
            m_delivered.store(read);
            m_delivered.notify_all();
        }
    }
}

void CMessageRelay::Write(size_t at, const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return;
    const size_t start = at % m_ring.size();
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
