#include "tarn/port/Protocol.h"

#include "tarn/port/Port.h"

namespace Tarn::Port {

namespace {

// Hands a framing step on to the port, or to the message's protocol.
// Without one there is no header to write: the stream is failed so the
// message encodes to length 0 and nothing can be sent.
template <class T, class Step>
void Through(T* next, CBitStream& stream, Step step)
{
    if (next)
        step(*next);
    else
        stream.Fail();
}

}  // namespace

CProtocolBase* NullProtocol()
{
    static CProtocolDummy instance;
    return &instance;
}

int CProtocolBase::Send(CBitStream& stream) { return m_port ? m_port->Send(this, stream) : -1; }

bool CProtocolBase::EncodeAndSend(CMsgBase& msg, uint8_t* buffer, uint32_t size)
{
    if (!buffer)
        return false;
    CBitStream stream(buffer, CByteCount(size));
    if (msg.Encode(stream) == 0)
        return false;
    Send(stream);
    return true;
}

void CProtocolBase::EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed)
{
    Through(m_port, stream, [&](CPortBase& port) { port.EncodeHeader(this, stream, msgId, packed); });
}

void CProtocolBase::EncodeTrailer(CBitStream& stream)
{
    Through(m_port, stream, [&](CPortBase& port) { port.EncodeTrailer(this, stream); });
}

void CProtocolBase::DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header)
{
    Through(m_port, stream, [&](CPortBase& port) { port.DecodeHeader(this, stream, msgId, header); });
}

void CProtocolBase::DecodeTrailer(CBitStream& stream)
{
    Through(m_port, stream, [&](CPortBase& port) { port.DecodeTrailer(this, stream); });
}

const char* CProtocolBase::GetErrorText(const unsigned& code) const
{
    if (m_port)
        return m_port->GetErrorText(code);
    // Without a port, as the MIDI port names them: the shared codes too.
    const char* shared = SharedPortErrorText(code);
    return shared ? shared : MIDIPortErrorText(code);
}

// ---------------------------------------------------------------------------

void CMsgBase::EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed)
{
    Through(m_protocol, stream,
            [&](CProtocolBase& protocol) { protocol.EncodeHeader(stream, msgId, packed); });
}

void CMsgBase::EncodeTrailer(CBitStream& stream)
{
    Through(m_protocol, stream, [&](CProtocolBase& protocol) { protocol.EncodeTrailer(stream); });
}

void CMsgBase::DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header)
{
    Through(m_protocol, stream,
            [&](CProtocolBase& protocol) { protocol.DecodeHeader(stream, msgId, header); });
}

void CMsgBase::DecodeTrailer(CBitStream& stream)
{
    Through(m_protocol, stream, [&](CProtocolBase& protocol) { protocol.DecodeTrailer(stream); });
}

int CMsgBase::ProtocolVersion() const { return m_protocol ? m_protocol->GetVersion() : 0; }

}  // namespace Tarn::Port
