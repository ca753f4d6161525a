#include "brisa/protocol/ui/UIProtocol.h"

#include <string>

namespace Brisa::Protocol::UI {

using namespace Tarn::Protocol::UI;

CUIProtocol::CUIProtocol(Tarn::Port::CPortBase* port, IUIFinish* finish, int timeoutMs, uint32_t bufferSize)
    : CUIBase(port), m_buffer(new uint8_t[bufferSize]), m_bufferSize(bufferSize), m_finish(finish),
      m_timeoutMs(timeoutMs), m_registeredPort(port)
{
    if (m_registeredPort)
        m_registeredPort->Register(this);
}

CUIProtocol::~CUIProtocol()
{
    StopTimeout();
    if (m_registeredPort)
        m_registeredPort->Unregister(this);
}

template <class M>
int CUIProtocol::Request(State next)
{
    if (m_state != Idle)
        return kBusy;
    if (!m_registeredPort)
        return kNotAvailable;
    M msg(this);
    // The state moves before the frame leaves, so an answer can never find
    // the old one.
    m_state = next;
    if (!Put(msg)) {
        m_state = Idle;
        return kNotAvailable;
    }
    StartTimeout(m_timeoutMs);
    return kSent;
}

int CUIProtocol::QueryInfo() { return Request<CQryInfo>(WaitInfo); }
int CUIProtocol::Begin() { return Request<CReqBegin>(WaitBegin); }
int CUIProtocol::End() { return Request<CReqEnd>(WaitEnd); }

int CUIProtocol::SendText(const wxString& text, int index)
{
    if (m_state != Idle)
        return kBusy;
    if (!m_registeredPort)
        return kNotAvailable;
    CReqText msg(this);
    msg.Index = index;
    msg.Arg1 = 0;
    msg.Arg2 = 0;
    // The display takes 7-bit characters only; anything else would break
    // the frame.
    std::string ascii;
    for (wxUniChar c : text.Left(CReqText::kMaxText))
        ascii += c.IsAscii() ? static_cast<char>(c.GetValue()) : '?';
    msg.SetText(ascii);
    return Put(msg) ? kSent : kNotAvailable;
}

int CUIProtocol::SendProgress(int value, int index)
{
    if (m_state != Idle)
        return kBusy;
    // The entry table has eight records: an index beyond it has no entry to
    // look at.
    if (!m_registeredPort || index < 0 || index >= static_cast<int>(CRpyInfo::kMaxEntries))
        return kNotAvailable;
    CReqProgress msg(this);
    msg.Index = index;
    msg.Arg1 = m_info[index].Second > 1 ? 1 : 0;
    msg.Arg2 = 0;
    msg.Value = value & 0xFF;
    return Put(msg) ? kSent : kNotAvailable;
}

int CUIProtocol::ShowText(const wxString& text)
{
    if (m_state != Idle)
        return kBusy;
    if (m_infoCount == 0)
        return kNotAvailable;
    return SendText(text, 0);
}

int CUIProtocol::ShowProgress(int value)
{
    if (m_state != Idle)
        return kBusy;
    if (m_infoCount == 0)
        return kNotAvailable;
    return SendProgress(value, 0);
}

// An answer that the state does not await is ignored; the request that
// waits keeps its time-out, so it ends even when its own answer never comes.

void CUIProtocol::OnAckBegin(const CAckBegin& msg)
{
    if (m_state != WaitBegin)
        return;
    StopTimeout();
    m_state = Idle;
    if (m_finish)
        m_finish->AfterUIBegin(msg.Result != 0);
}

void CUIProtocol::OnAckEnd(const CAckEnd& msg)
{
    if (m_state != WaitEnd)
        return;
    StopTimeout();
    m_state = msg.Result != 0 ? Failed : Idle;
    if (m_finish)
        m_finish->AfterUIEnd(msg.Result != 0);
}

void CUIProtocol::OnRpyInfo(const CRpyInfo& msg)
{
    if (m_state != WaitInfo)
        return;
    StopTimeout();
    if (msg.Result != 0) {
        if (m_finish)
            m_finish->OnInfoRecevied(true, 0, m_info);
        return;
    }
    const uint32_t count = CRpyInfo::EntryCount(msg.Count);
    for (uint32_t i = 0; i < count; ++i)
        m_info[i] = msg.Entries[i];
    m_infoCount = static_cast<int>(count);
    m_state = Idle;
    if (m_finish)
        m_finish->OnInfoRecevied(false, m_infoCount, m_info);
}

void CUIProtocol::OnTimeout()
{
    m_state = Failed;
    if (m_timeoutNotice)
        m_timeoutNotice();
}

void CUIProtocol::OnError(const unsigned&)
{
    if (m_state != Idle)
        m_state = Failed;
}

}  // namespace Brisa::Protocol::UI
