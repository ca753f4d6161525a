/*
 * The application port keeps every frame it sends, receives or has refused in a ring, and passes
 * each one to OnFrame. It also owns the attached stream and remembers that stream's device names.
 * Frames go in through Send, Receive and OnStreamFailure, all by way of Log.
 */
#include "engine/Port.h"

using Tarn::Text::EPassage;

CPort::~CPort()
{
    m_ownedStream.reset();
    m_stream = nullptr;
}

Brisa::MIDI::CStream* CPort::SetStream(Brisa::MIDI::CStream* stream)
{
    // Only a different stream replaces the owned one. Passing the owned stream again keeps it
    // open.
    if (stream != m_ownedStream.get()) {
        // Detached before it closes: its last events find it gone.
        CEnginePort::SetStream(nullptr);
        m_ownedStream.reset(stream);
    }
    // A null stream leaves the names as they were, so GetInUseIn still names the devices last
    // used.
    if (stream) {
        m_inUseIn = stream->GetInName();
        m_inUseOut = stream->GetOutName();
    }
    return CEnginePort::SetStream(stream);
}

const CPortDevice* CPort::GetDevice() const
{
    static const CPortDevice device;
    return &device;
}

int CPort::Send(Tarn::Port::CProtocolBase*, Tarn::Port::CBitStream& stream)
{
    const bool left = Post(stream);
    // GetPos counts bits, so this logs the bytes encoded so far. The result is -1 whether or not
    // Post succeeded.
    Log(left ? EPassage::Sent : EPassage::NotSent, stream.GetData(), stream.GetPos() / 8);
    return -1;
}

unsigned CPort::Receive(Tarn::Port::CBitStream& stream)
{
    Log(EPassage::Received, stream.GetData(), stream.GetSize() / 8);
    return CEnginePort::Receive(stream);
}

void CPort::OnStreamFailure(const Brisa::MIDI::CEventMIDIFailure& event)
{
    const std::vector<uint8_t>& refused = event.GetBytes();
    // Only a refusal that carries bytes is recorded: it is marked in the ring and reported once
    // more as Refused.
    if (event.GetKind() == Brisa::MIDI::CEventMIDIFailure::EKind::Refused && !refused.empty()) {
        m_frames.MarkRefused(refused.data(), refused.size());
        OnFrame(EPassage::Refused, refused.data(), static_cast<uint32_t>(refused.size()));
    }
    CEnginePort::OnStreamFailure(event);
}

void CPort::Log(EPassage passage, const uint8_t* bytes, uint32_t length)
{
    // A frame without bytes is neither kept nor reported.
    if (!bytes)
        return;
    m_frames.Add(passage, bytes, length);
    OnFrame(passage, bytes, length);
}
