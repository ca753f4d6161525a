#include "engine/EnginePort.h"

#include "tarn/protocol/Protocols.h"

CEnginePort::CEnginePort() = default;

CEnginePort::~CEnginePort() = default;

void CEnginePort::OnOwnFrame(int answerWaitMs, std::function<void()> unanswered)
{
    m_answerWatch.StopTimeout();
    m_answerWaitMs = answerWaitMs;
    m_unanswered = std::move(unanswered);
}

Brisa::MIDI::CStream* CEnginePort::SetStream(Brisa::MIDI::CStream* stream)
{
    m_echo.Clear();
    m_drumAnswered = false;
    m_answerWatch.StopTimeout();
    return CPortMIDI::SetStream(stream);
}

bool CEnginePort::ReattachDrum(std::unique_ptr<Brisa::MIDI::CStream> stream)
{
    const bool answered = m_drumAnswered;
    if (!AdoptStream(std::move(stream)))
        return false;
    m_drumAnswered = answered;
    return true;
}

bool CEnginePort::ReopenDrum()
{
    if (!m_stream)
        return false;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = m_stream->GetInName();
    ports.m_outName = m_stream->GetOutName();
    const int id = m_stream->GetId();
    // Closed first: a device that has one user at a time opens again only
    // once we let go of it.
    if (!ReattachDrum(nullptr))
        return false;
    return ReattachDrum(std::make_unique<Brisa::MIDI::CStream>(ports, this, id));
}

unsigned CEnginePort::Receive(Tarn::Port::CBitStream& stream)
{
    const unsigned result = CPortMIDI::Receive(stream);
    if (result != Tarn::Port::kOK)
        return result;
    if (!Tarn::Protocol::IsSentByToolOnly(m_header.ProtocolType, m_header.MsgId)) {
        // Something answers: whatever came back before it was a soft thru's echo.
        m_answerWatch.StopTimeout();
        m_drumAnswered = true;
        return result;
    }
    m_echo.Set();
    // A drum that has answered echoes through its soft thru; whether it is
    // silent now is for the reply's own time-out to say.
    if (m_drumAnswered)
        return result;
    // The first echo since the last answer sets the deadline; later echoes
    // do not push it back, or a loop that echoes a steady stream of frames
    // would never be named.
    if (m_unanswered && !m_answerWatch.IsRunning())
        m_answerWatch.StartTimeout(m_answerWaitMs);
    return result;
}

void CEnginePort::OnNoAnswer()
{
    // The listener may replace itself while it is told.
    const auto unanswered = m_unanswered;
    if (unanswered)
        unanswered();
}
