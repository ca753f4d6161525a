/*
 * Implements protocol registration and the MIDI SysEx framing of a port. CPortBase keeps one
 * protocol per type slot, holding NullProtocol() wherever none is registered, and maps error codes
 * to text with shared codes first. CPortMIDIBase::Receive checks a received frame's size,
 * manufacturer byte and checksum, records the header fields in m_header and dispatches to the
 * protocol of its type. A message's DecodeHeader then copies that record, so it must run inside
 * that dispatch. Encoding writes seven header bytes, then the payload, then a checksum byte and
 * F7.
 */
#include "tarn/port/Port.h"

#include "tarn/port/Checksum.h"

namespace Tarn::Port {

const char* MIDIPortErrorText(unsigned code)
{
    switch (code) {
    case kOK: return "OK";
    case kMIDIError: return "MIDI Error";
    case kNotQuorlin: return "Not a Quorlin MIDI Message";
    case kUnknownMIDIMessage: return "Unknown MIDI Message";
    default: return "Unknown MIDI Error";
    }
}

CPortBase::CPortBase()
{
    for (auto& entry : m_protocols)
        entry = NullProtocol();
}

void CPortBase::Register(CProtocolBase* protocol)
{
    // Types outside the table are ignored, leaving the table unchanged.
    const auto type = static_cast<unsigned>(protocol->GetType());
    if (type < kProtocolCount)
        m_protocols[type] = protocol;
}

void CPortBase::Unregister(CProtocolBase* protocol)
{
    const auto type = static_cast<unsigned>(protocol->GetType());
    // Unregistering puts back the NullProtocol() entry the constructor sets.
    if (type < kProtocolCount)
        m_protocols[type] = NullProtocol();
}

CProtocolBase* CPortBase::GetProtocol(unsigned type) const
{
    return type < kProtocolCount ? m_protocols[type] : NullProtocol();
}

const char* SharedPortErrorText(unsigned code)
{
    switch (code) {
    case kPortFailure: return "Port failure";
    case kCrcError: return "Message CRC error";
    case kBufferSize: return "Buffer size error";
    case kUnknownProtocol: return "Unknown protocol";
    case kUnregisteredProtocol: return "Unregistered protocol";
    case kSendFailed: return "Send failed";
    case kUnknownMessage: return "Unknown message";
    default: return nullptr;
    }
}

const char* CPortBase::GetErrorText(const unsigned& code)
{
    const char* shared = SharedPortErrorText(code);
    // Shared codes take priority; only codes unknown here reach GetPortErrorText.
    return shared ? shared : GetPortErrorText(code);
}

// ---------------------------------------------------------------------------

CPortMIDIBase::CPortMIDIBase(unsigned deviceId) : m_deviceId(static_cast<uint8_t>(deviceId)) {}

unsigned CPortMIDIBase::Receive(CBitStream& stream)
{
    const uint32_t length = stream.GetSize() / 8;
    if (length < kMinFrame || stream.GetData() == nullptr)
        return kBufferSize;

    stream.ReadU8();  // F0, not examined
    // A wrong manufacturer byte rejects the frame before its checksum is computed.
    if (stream.ReadU8() != kManufacturer)
        return kNotQuorlin;
    stream.ReadU8();  // fixed 0x7F, not examined
    stream.ReadU8();  // device id, not examined
    const uint32_t type = stream.ReadU8();
    const uint32_t version = stream.ReadU8();
    const uint32_t msgId = stream.ReadU8();

    // The checksum byte sits just before F7; ReadBitsAt reads it without moving the cursor, which
    // stays at the payload's start for Dispatch.
    const uint32_t received = stream.ReadBitsAt((length - 2) * 8, 8);
    if (FrameChecksum(stream.GetData(), length - 2) != received)
        return kCrcError;
    // The type is checked only after the checksum, so a corrupt frame reports kCrcError rather
    // than kUnknownProtocol.
    if (type >= kProtocolCount)
        return kUnknownProtocol;

    m_header.ProtocolType = type;
    m_header.Version = version;
    m_header.MsgId = msgId;
    // Frames on this port always use the packed family.
    m_header.Packed = true;
    m_header.PayloadLength = static_cast<int32_t>(length - kMinFrame);

    m_protocols[type]->Dispatch(stream, m_header);
    // Any out-of-frame read during decode is reported as kBufferSize.
    return stream.Failed() ? kBufferSize : kOK;
}

void CPortMIDIBase::EncodeHeader(CProtocolBase* protocol, CBitStream& stream, uint32_t msgId, bool* packed)
{
    stream.WriteU8(0xF0);
    stream.WriteU8(kManufacturer);
    stream.WriteU8(0x7F);
    stream.WriteU8(m_deviceId);
    stream.WriteU8(static_cast<uint8_t>(protocol->GetType()));
    stream.WriteU8(static_cast<uint8_t>(protocol->GetVersion()));
    stream.WriteU8(static_cast<uint8_t>(msgId));
    if (packed)
        *packed = true;
}

void CPortMIDIBase::EncodeTrailer(CProtocolBase*, CBitStream& stream)
{
    // Nothing more is written to a failed stream; FrameLength gives 0 for it.
    if (stream.Failed())
        return;
    // The checksum covers every byte written so far, from F0 to the last payload byte.
    stream.WriteU8(FrameChecksum(stream.GetData(), stream.GetPos() / 8));
    stream.WriteU8(0xF7);
}

void CPortMIDIBase::DecodeHeader(CProtocolBase*, CBitStream&, uint32_t, CMsgHeader* header)
{
    if (header)
        *header = m_header;
}

void CPortMIDIBase::DecodeTrailer(CProtocolBase*, CBitStream& stream)
{
    // Checksum and F7 are consumed unchecked here; Receive compares the checksum before dispatch.
    stream.ReadU8();
    stream.ReadU8();
}

}  // namespace Tarn::Port
