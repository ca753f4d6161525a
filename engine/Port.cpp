#include "engine/Port.h"

CPort::~CPort()
{
    m_ownedStream.reset();
    m_stream = nullptr;
}

Brisa::MIDI::CStream* CPort::SetStream(Brisa::MIDI::CStream* stream)
{
    if (stream != m_ownedStream.get()) {
        // Detached before it closes: its last events find it gone.
        CEnginePort::SetStream(nullptr);
        m_ownedStream.reset(stream);
    }
    return CEnginePort::SetStream(stream);
}

const CPortDevice* CPort::GetDevice() const
{
    static const CPortDevice device;
    return &device;
}

int CPort::Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream)
{
    m_frames.Add(true, stream.GetData(), stream.GetPos() / 8);
    return CEnginePort::Send(protocol, stream);
}

unsigned CPort::Receive(Tarn::Port::CBitStream& stream)
{
    m_frames.Add(false, stream.GetData(), stream.GetSize() / 8);
    return CEnginePort::Receive(stream);
}
