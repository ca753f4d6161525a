#include "brisa/port/Port.h"

#include <wx/translation.h>

namespace Brisa::Port {

using Brisa::MIDI::CEventMIDIFailure;
using Brisa::MIDI::CEventSysEx;
using Brisa::MIDI::CSysExData;

// clang-format off
wxBEGIN_EVENT_TABLE(CPortMIDI, wxEvtHandler)
    wx__DECLARE_EVT1(Brisa::MIDI::EVT_MIDI_SYSEX, wxID_ANY,
                     wxEVENT_HANDLER_CAST(Brisa::MIDI::CEventSysExFunction, CPortMIDI::OnSysEx))
    wx__DECLARE_EVT1(Brisa::MIDI::EVT_MIDI_FAILURE, wxID_ANY,
                     wxEVENT_HANDLER_CAST(Brisa::MIDI::CEventMIDIFailureFunction, CPortMIDI::OnFailure))
wxEND_EVENT_TABLE()
// clang-format on

CPortMIDI::CPortMIDI() : CPortMIDIBase(0x7F) {}

CPortMIDI::~CPortMIDI() = default;

Brisa::MIDI::CStream* CPortMIDI::SetStream(Brisa::MIDI::CStream* stream)
{
    m_stream = stream;
    m_streamFailure.Clear();
    return stream;
}

int CPortMIDI::Send(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& stream)
{
    Post(stream);
    return -1;
}

bool CPortMIDI::Post(Tarn::Port::CBitStream& stream)
{
    if (!m_stream || !m_stream->HasOutput() || stream.Failed() || !stream.GetData())
        return false;
    const CSysExData data(stream.GetData(), static_cast<int32_t>(stream.GetPos() / 8));
    if (!data.GetData())
        return false;
    m_stream->PostSysEx(data);
    return true;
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
    if (m_streamFailure.IsSet())
        return;
    int32_t length = 0;
    const uint8_t* bytes = event.GetData(&length);
    // Asked before the line was drawn, whichever stream brought it: the
    // drum's devices are opened anew after a restart, and what the old ones
    // received is still told as dropped.
    if (event.GetArrival() <= m_dropUntil) {
        OnDropped(bytes, static_cast<uint32_t>(length));
        return;
    }
    // What a stream no longer attached received answers nothing asked now.
    if (event.GetSource() != 0 && (!m_stream || event.GetSource() != m_stream->GetSerial()))
        return;
    Tarn::Port::CBitStream stream(bytes, Tarn::Port::CByteCount(length));
    Receive(stream);
}

void CPortMIDI::OnFailure(CEventMIDIFailure& event)
{
    if (!m_stream || event.GetSource() != m_stream->GetSerial())
        return;
    m_streamFailure.Set(FailureText(event));
    OnStreamFailure(event);
}

void CPortMIDI::OnStreamFailure(const CEventMIDIFailure& event)
{
    if (m_failureListener)
        m_failureListener->OnPortFailure(FailureText(event));
}

wxString FailureText(const CEventMIDIFailure& event)
{
    if (event.GetKind() == CEventMIDIFailure::EKind::OpenFailed) {
        if (event.GetResult() == Platform::MIDI::kAllocated)
            return wxString::Format(
                // TRANSLATORS: %s is the name of a MIDI port that another program (a DAW, a MIDI monitor) holds.
                _("ERROR: MIDI port \"%s\" is in use by another program. Close the program that uses it and "
                  "choose the port again."),
                event.GetDevice());
        return wxString::Format(
            // TRANSLATORS: %s is the name of a MIDI port, then the MIDI system's reason (in English on Linux).
            _("ERROR: MIDI port \"%s\" could not be opened: %s"), event.GetDevice(), event.GetReason());
    }
    // The status line holds one short line: a port that went needs no reason.
    if (event.GetKind() == CEventMIDIFailure::EKind::Gone || Platform::MIDI::IsGone(event.GetResult()))
        // TRANSLATORS: %s is the name of the drum's MIDI port: the drum was disconnected or switched off.
        return wxString::Format(_("ERROR: MIDI port \"%s\" has gone away."), event.GetDevice());
    return wxString::Format(
        // TRANSLATORS: %s is the name of the MIDI output, then the MIDI system's reason (in English on Linux).
        _("ERROR: MIDI output \"%s\" refused a message: %s"), event.GetDevice(), event.GetReason());
}

}  // namespace Brisa::Port
