/*
 * CMIDIBuffer allocates its data in the constructor, frees it in the destructor, and counts the
 * buffers alive. CSysExData copies share one heap Body through a plain reference count. The
 * message bytes are copied only when framed by F0 and F7.
 */
#include "brisa/midi/Buffers.h"

#include <cstring>

namespace Brisa::MIDI {

std::atomic<int> CMIDIBuffer::s_live{0};

CMIDIBuffer::CMIDIBuffer(uint32_t size)
{
    data = new uint8_t[size];
    bufferLength = size;
    // Relaxed ordering is enough because only the count itself is read.
    s_live.fetch_add(1, std::memory_order_relaxed);
}

CMIDIBuffer::~CMIDIBuffer()
{
    delete[] data;
    s_live.fetch_sub(1, std::memory_order_relaxed);
}

// A Body always exists, even unframed, and refs starts at 1 for this handle.
CSysExData::CSysExData(const uint8_t* bytes, int32_t length) : m_body(new Body{nullptr, length, 1})
{
    // length >= 2 makes bytes[length - 1] valid; the shortest kept message is F0 F7.
    if (bytes && length >= 2 && bytes[0] == 0xF0 && bytes[length - 1] == 0xF7) {
        m_body->bytes = new uint8_t[static_cast<size_t>(length)];
        std::memcpy(m_body->bytes, bytes, static_cast<size_t>(length));
    }
}

CSysExData::CSysExData(const CSysExData& other) : m_body(other.m_body) { ++m_body->refs; }

CSysExData& CSysExData::operator=(const CSysExData& other)
{
    // Assigning a handle that shares the same body leaves the count unchanged.
    if (m_body != other.m_body) {
        ++other.m_body->refs;
        Release();
        m_body = other.m_body;
    }
    return *this;
}

CSysExData::~CSysExData() { Release(); }

void CSysExData::Release()
{
    // Every handle counts, the unframed ones too: a copied empty handle must
    // not free the body under its sibling.
    if (--m_body->refs <= 0) {
        delete[] m_body->bytes;
        delete m_body;
    }
    m_body = nullptr;
}

}  // namespace Brisa::MIDI
