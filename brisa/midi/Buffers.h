#pragma once
// Byte containers of the MIDI device layer: the platform buffer that owns its
// data, and the shared copy of one outgoing SysEx message.

#include <atomic>
#include <cstdint>

#include "platform/midi/MidiService.h"

namespace Brisa::MIDI {

/// A platform buffer header that owns its `size` data bytes. Always on the
/// heap; deleting it frees the data, then the header.
class CMIDIBuffer : public Platform::MIDI::Header {
public:
    explicit CMIDIBuffer(uint32_t size);
    ~CMIDIBuffer();
    CMIDIBuffer(const CMIDIBuffer&) = delete;
    CMIDIBuffer& operator=(const CMIDIBuffer&) = delete;

    /// Buffers alive in the process; lets tests see that nothing is leaked
    /// or still held by a device.
    static int LiveCount() { return s_live.load(std::memory_order_relaxed); }

private:
    static std::atomic<int> s_live;
};

/// A shared, reference-counted copy of one complete SysEx message. Bytes are
/// held only when they are framed F0 ... F7; otherwise the object holds none
/// and sends nothing. Handles are shared on one thread only.
class CSysExData {
public:
    CSysExData(const uint8_t* bytes, int32_t length);
    CSysExData(const CSysExData& other);
    CSysExData& operator=(const CSysExData& other);
    ~CSysExData();

    /// The length given at construction, also when no bytes are held.
    int32_t GetLength() const { return m_body->length; }
    /// The bytes, or nullptr when the message was not framed.
    const uint8_t* GetData() const { return m_body->bytes; }

private:
    struct Body {
        uint8_t* bytes;
        int32_t length;
        int32_t refs;
    };
    void Release();

    Body* m_body;
};

}  // namespace Brisa::MIDI
