#include "engine/TracingPort.h"

#include "tarn/text/FrameText.h"

int CTracingPort::Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream)
{
    Trace("-> drum", stream.GetData(), stream.GetPos() / 8);
    return CPort::Send(protocol, stream);
}

unsigned CTracingPort::Receive(Tarn::Port::CBitStream& stream)
{
    Trace("<- drum", stream.GetData(), stream.GetSize() / 8);
    return CPort::Receive(stream);
}

void CTracingPort::OnDropped(const uint8_t* bytes, uint32_t length)
{
    Trace("<- drum (dropped: came before the restart)", bytes, length);
}

void CTracingPort::OnStreamFailure(const Brisa::MIDI::CEventMIDIFailure& event)
{
    const std::vector<uint8_t>& refused = event.GetBytes();
    if (event.GetKind() == Brisa::MIDI::CEventMIDIFailure::EKind::Refused && !refused.empty())
        Trace("-> drum refused", refused.data(), static_cast<uint32_t>(refused.size()));
    CPort::OnStreamFailure(event);
}

void CTracingPort::Trace(const char* direction, const uint8_t* bytes, uint32_t length)
{
    if (!bytes)
        return;
    std::fprintf(m_trace, "%s %s\n", direction, Tarn::Text::DecodeFrame(bytes, length).line.c_str());
    std::fflush(m_trace);
}
