#include "tarn/port/Protocol.h"

#include "tarn/port/Port.h"

namespace Tarn::Port {

CProtocolBase* NullProtocol()
{
    static CProtocolDummy instance;
    return &instance;
}

int CProtocolBase::Send(CBitStream& stream) { return m_port ? m_port->Send(this, stream) : -1; }

// Without a port there is no header to write: the stream is failed so the
// message encodes to length 0 and nothing can be sent.
void CProtocolBase::EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed)
{
    if (m_port)
        m_port->EncodeHeader(this, stream, msgId, packed);
    else
        stream.Fail();
}

void CProtocolBase::EncodeTrailer(CBitStream& stream)
{
    if (m_port)
        m_port->EncodeTrailer(this, stream);
    else
        stream.Fail();
}

void CProtocolBase::DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header)
{
    if (m_port)
        m_port->DecodeHeader(this, stream, msgId, header);
    else
        stream.Fail();
}

void CProtocolBase::DecodeTrailer(CBitStream& stream)
{
    if (m_port)
        m_port->DecodeTrailer(this, stream);
    else
        stream.Fail();
}

const char* CProtocolBase::GetErrorText(const unsigned& code) const
{
    return m_port ? m_port->GetErrorText(code) : MIDIPortErrorText(code);
}

// ---------------------------------------------------------------------------

void CMsgBase::EncodeHeader(CBitStream& stream, uint32_t msgId, bool* packed)
{
    if (m_protocol)
        m_protocol->EncodeHeader(stream, msgId, packed);
    else
        stream.Fail();
}

void CMsgBase::EncodeTrailer(CBitStream& stream)
{
    if (m_protocol)
        m_protocol->EncodeTrailer(stream);
    else
        stream.Fail();
}

void CMsgBase::DecodeHeader(CBitStream& stream, uint32_t msgId, CMsgHeader* header)
{
    if (m_protocol)
        m_protocol->DecodeHeader(stream, msgId, header);
    else
        stream.Fail();
}

void CMsgBase::DecodeTrailer(CBitStream& stream)
{
    if (m_protocol)
        m_protocol->DecodeTrailer(stream);
    else
        stream.Fail();
}

int CMsgBase::ProtocolVersion() const { return m_protocol ? m_protocol->GetVersion() : 0; }

}  // namespace Tarn::Port
