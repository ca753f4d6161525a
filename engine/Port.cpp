#include "engine/Port.h"

CPort::~CPort()
{
    delete m_ownedStream;
    m_ownedStream = nullptr;
    m_stream = nullptr;
    while (!m_earlierStreams.empty())
        m_earlierStreams.pop_back();
}

Brisa::MIDI::CStream* CPort::SetStream(Brisa::MIDI::CStream* stream)
{
    CEnginePort::SetStream(stream);
    if (stream == m_ownedStream)
        return stream;
    if (m_ownedStream)
        m_earlierStreams.emplace_back(m_ownedStream);
    m_ownedStream = stream;
    // A stream attached again is owned once, as the current one.
    for (auto it = m_earlierStreams.begin(); it != m_earlierStreams.end(); ++it) {
        if (it->get() == stream) {
            it->release();
            m_earlierStreams.erase(it);
            break;
        }
    }
    return stream;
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
