/*
 * Connects the framing protocol to a CStream. Outgoing bit streams become SysEx byte copies handed
 * to the attached stream. Incoming SysEx and failure events arrive on the GUI thread through the
 * event table. Received frames reach Receive only while the attached stream has no recorded
 * failure, arrived after the drop line, and came from the attached stream's serial. SetStream
 * clears the recorded failure, so attaching a stream reopens dispatch.
 */
#include "brisa/port/Port.h"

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
    // A new stream starts without a failure, so frames flow again.
    m_streamFailure.reset();
    return stream;
}

int CPortMIDI::Send(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& stream)
{
    Post(stream);
    // -1 is returned whether or not Post took the frame.
    return -1;
}

bool CPortMIDI::Post(Tarn::Port::CBitStream& stream)
{
    if (!m_stream || !m_stream->HasOutput() || stream.Failed() || !stream.GetData())
        return false;
    // Integer division drops a trailing partial byte: a position of 83 bits sends 10 bytes.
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
        // SendSysEx returns false when there is no output, and that result is discarded here.
        m_stream->SendSysEx(data);
    }
}

const char* CPortMIDI::GetPortErrorText(const unsigned& code) { return Tarn::Port::MIDIPortErrorText(code); }

void CPortMIDI::OnSysEx(CEventSysEx& event)
{
    if (m_streamFailure)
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
    // Only the first failure is kept, but each later one still reaches the listener.
    if (!m_streamFailure)
        m_streamFailure = CFailure::From(event);
    OnStreamFailure(event);
}

void CPortMIDI::OnStreamFailure(const CEventMIDIFailure& event)
{
    if (m_failureListener)
        m_failureListener->OnPortFailure(CFailure::From(event));
}

}  // namespace Brisa::Port
