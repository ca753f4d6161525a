#include "brisa/port/Port.h"

namespace Brisa::Port {

using Brisa::MIDI::CEventSysEx;
using Brisa::MIDI::CSysExData;

// clang-format off
wxBEGIN_EVENT_TABLE(CPortMIDI, wxEvtHandler)
    wx__DECLARE_EVT1(Brisa::MIDI::EVT_MIDI_SYSEX, wxID_ANY,
                     wxEVENT_HANDLER_CAST(Brisa::MIDI::CEventSysExFunction, CPortMIDI::OnSysEx))
wxEND_EVENT_TABLE()
// clang-format on

CPortMIDI::CPortMIDI() : CPortMIDIBase(0x7F) {}

CPortMIDI::~CPortMIDI() = default;

Brisa::MIDI::CStream* CPortMIDI::SetStream(Brisa::MIDI::CStream* stream)
{
    m_stream = stream;
    return stream;
}

int CPortMIDI::Send(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& stream)
{
    if (m_stream && !stream.Failed() && stream.GetData()) {
        const CSysExData data(stream.GetData(), static_cast<int32_t>(stream.GetPos() / 8));
        m_stream->PostSysEx(data);
    }
    return -1;
}

void CPortMIDI::SendWait(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& stream)
{
    if (m_stream && !stream.Failed() && stream.GetData()) {
        const CSysExData data(stream.GetData(), static_cast<int32_t>(stream.GetPos() / 8));
        m_stream->SendSysEx(data);
    }
}

const char* CPortMIDI::GetPortErrorText(const unsigned& code) { return Tarn::Port::MIDIPortErrorText(code); }

void CPortMIDI::OnSysEx(CEventSysEx& event)
{
    int32_t length = 0;
    const uint8_t* bytes = event.GetData(&length);
    if (event.GetArrival() <= m_dropUntil) {
        OnDropped(bytes, static_cast<uint32_t>(length));
        return;
    }
    Tarn::Port::CBitStream stream(bytes, Tarn::Port::CByteCount(length));
    Receive(stream);
}

}  // namespace Brisa::Port
