/*
 * Splits a MIDI byte stream into messages for a receiver. Real-time bytes pass straight through,
 * SysEx data bytes are handed over a run at a time, and short messages are collected with running
 * status into one packed word. A SysEx message is either being taken, or passed over once the
 * receiver refuses bytes; a passed-over message reports neither its end nor a break. CSysExReader
 * is a receiver that gathers whole SysEx messages, up to a length bound, into the caller's vector
 * and keeps the message in progress across Feed calls.
 */
#include "MessageAssembler.h"

namespace Platform::MIDI {

namespace {

constexpr uint8_t kStatusBit = 0x80;

enum : uint8_t {
    kProgramChange = 0xC0,
    kChannelPressure = 0xD0,
    kTimeCode = 0xF1,
    kSongPosition = 0xF2,
    kSongSelect = 0xF3,
    kTuneRequest = 0xF6,
};

}  // namespace

int ShortMessageDataLength(uint8_t status)
{
    // Example: 0xC3 gives 1 and 0x93 gives 2.
    if (status < kSysExStart)
        switch (status & 0xF0) {  // the high nibble names a channel message
        case kProgramChange:
        case kChannelPressure: return 1;
        default: return 2;
        }
    switch (status) {
    case kTimeCode:
    case kSongSelect: return 1;
    case kSongPosition: return 2;
    case kTuneRequest: return 0;
    // The default case covers the SysEx frame bytes, the remaining system statuses and real-time
    // bytes.
    default: return -1;
    }
}

void CMessageAssembler::Feed(const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < length;) {
        if (m_sysex != SysEx::None) {  // the data bytes of a SysEx message go over a run at a time
            size_t end = i;
            // The run stops at the first byte with the status bit set; that byte, a real-time one
            // included, goes through the single-byte Feed.
            while (end < length && !(bytes[end] & kStatusBit))
                ++end;
            if (end > i) {
                TakeSysEx(bytes + i, end - i);
                i = end;
                continue;
            }
        }
        Feed(bytes[i++]);
    }
}

void CMessageAssembler::Feed(uint8_t byte)
{
    if (byte >= kFirstRealTime) {
        m_receiver.ShortMessage(byte);  // may sit anywhere, even inside SysEx
        return;
    }
    if (m_sysex != SysEx::None) {
        if (!(byte & kStatusBit)) {
            TakeSysEx(&byte, 1);
            return;
        }
        if (byte == kSysExEnd) {
            EndSysEx();
            return;
        }
        // After the break, the status byte still goes on below to start its own message.
        BreakSysEx();  // any other status byte ends the message early
    }
    if (byte == kSysExStart) {
        // A short message still collecting data is reported as Invalid when SysEx begins.
        DropShort();
        m_sysex = SysEx::Taking;
        TakeSysEx(&byte, 1);
        return;
    }
    TakeShort(byte);
}

void CMessageAssembler::Break()
{
    BreakSysEx();
    m_status = 0;
    m_have = 0;
    m_data[0] = m_data[1] = 0;
}

void CMessageAssembler::TakeSysEx(const uint8_t* bytes, size_t length)
{
    // Once the receiver refuses bytes, the rest of the message is dropped until 0xF7 or a status
    // byte arrives.
    if (m_sysex == SysEx::Taking && m_receiver.SysExBytes(bytes, length) < length)
        m_sysex = SysEx::PassingOver;
}

void CMessageAssembler::EndSysEx()
{
    // The 0xF7 is offered like any other byte; if it is refused, the state turns to PassingOver
    // and no SysExEnd is sent.
    TakeSysEx(&kSysExEnd, 1);
    if (m_sysex == SysEx::Taking)
        m_receiver.SysExEnd();
    m_sysex = SysEx::None;
}

void CMessageAssembler::BreakSysEx()
{
    if (m_sysex == SysEx::Taking)
        m_receiver.SysExBroken();
    m_sysex = SysEx::None;
}

uint32_t CMessageAssembler::Packed() const
{
    // Example: status 0x90 with data 0x3C and 0x64 packs to 0x643C90.
    return static_cast<uint32_t>(m_status | m_data[0] << 8 | m_data[1] << 16);
}

void CMessageAssembler::DropShort()
{
    // A status alone that has not yet received data is dropped without being reported.
    if (m_status && m_have > 0)  // a message cut short by a status byte
        m_receiver.Invalid(Packed());
    m_status = 0;
    m_have = 0;
    m_data[0] = m_data[1] = 0;
}

void CMessageAssembler::TakeShort(uint8_t byte)
{
    if (byte & kStatusBit) {
        DropShort();
        const int need = ShortMessageDataLength(byte);
        if (need < 0) {  // undefined status or a stray end of SysEx
            m_receiver.Invalid(byte);
            return;
        }
        m_status = byte;
        m_need = static_cast<uint8_t>(need);
    } else {
        if (!m_status) {  // data with no status to run on
            m_receiver.Invalid(byte);
            return;
        }
        // m_have stays below m_need (at most 2) here, because each completed message resets it to
        // 0.
        m_data[m_have++] = byte;
    }
    // A status that needs no data, such as tune request, completes at once.
    if (m_have < m_need)
        return;
    const uint32_t message = Packed();
    m_have = 0;
    m_data[0] = m_data[1] = 0;
    // Channel statuses stay set, so the bytes 90 3C 64 3E 64 yield two note messages.
    if (m_status >= kSysExStart)  // system common messages cancel running status
        m_status = 0;
    m_receiver.ShortMessage(message);
}

void CSysExReader::Feed(const uint8_t* bytes, size_t length, std::vector<std::vector<uint8_t>>& messages)
{
    m_messages = &messages;
    m_assembler.Feed(bytes, length);
    m_messages = nullptr;
}

size_t CSysExReader::SysExBytes(const uint8_t* bytes, size_t length)
{
    // Writing the test as a subtraction avoids overflow, since size never exceeds m_maxLength. A
    // refusal discards the partial message.
    if (length > m_maxLength - m_message.size()) {
        m_message.clear();
        return 0;
    }
    m_message.insert(m_message.end(), bytes, bytes + length);
    return length;
}

void CSysExReader::SysExEnd()
{
    // m_messages is set only for the length of Feed, which is the only place this is called from.
    m_messages->push_back(std::move(m_message));
    m_message.clear();
}

void CSysExReader::SysExBroken() { m_message.clear(); }

}  // namespace Platform::MIDI
