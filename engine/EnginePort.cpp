#include "engine/EnginePort.h"

#include "tarn/protocol/Protocols.h"

Brisa::MIDI::CStream* CEnginePort::SetStream(Brisa::MIDI::CStream* stream)
{
    m_hearsItself = false;
    return CPortMIDI::SetStream(stream);
}

unsigned CEnginePort::Receive(Tarn::Port::CBitStream& stream)
{
    if (m_hearsItself)
        return Tarn::Port::kPortFailure;
    // The echo itself still reaches its protocol, whose handlers of queries
    // and requests do nothing on the tool's side.
    const unsigned result = CPortMIDI::Receive(stream);
    if (result == Tarn::Port::kOK &&
        Tarn::Protocol::IsSentByToolOnly(m_header.ProtocolType, m_header.MsgId)) {
        m_hearsItself = true;
        if (m_ownFrameHeard)
            m_ownFrameHeard();
    }
    return result;
}
