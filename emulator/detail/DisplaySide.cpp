/*
 * Answers the display protocol for the update program and logs every begin, end, text and progress
 * request the tool sends. Dispatch drops every message while another program runs or the
 * displaySilent fault is set, so no handler runs then. Begin and end get an acknowledgement with
 * result 0, while text and progress are logged without a reply.
 */
#include "emulator/detail/DisplaySide.h"

#include <algorithm>

namespace Emulator::Detail {

namespace UI = Tarn::Protocol::UI;

namespace {

// The count goes out as a raw byte.
constexpr size_t kMaxCount = 0x7F;

}  // namespace

CDisplaySide::CDisplaySide(Tarn::Port::CPortBase* port, const CPrograms& programs,
                           std::vector<CDisplayEntry> entries, const CInstrumentFaults& faults,
                           CReplies& replies)
    : CUIBase(port), m_programs(programs), m_entries(std::move(entries)), m_faults(faults), m_replies(replies)
{}

void CDisplaySide::Dispatch(Tarn::Port::CBitStream& stream, const Tarn::Port::CMsgHeader& header)
{
    if (m_programs.Mode() == kProgramUpdate && !m_faults.displaySilent)
        CUIBase::Dispatch(stream, header);
}

void CDisplaySide::OnQryInfo(const UI::CQryInfo&)
{
    UI::CRpyInfo rpy(this);
    rpy.Result = 0;
    // At most 0x7F entries are counted, however many were given, because the count goes out in one
    // byte.
    rpy.Count = static_cast<uint32_t>(std::min(m_entries.size(), kMaxCount));
    for (uint32_t i = 0; i < UI::CRpyInfo::EntryCount(rpy.Count); ++i) {
        const CDisplayEntry& e = m_entries[i];
        rpy.Entries[i] = {DataByte(e.first), DataByte(e.second), DataByte(e.third)};
    }
    m_replies.Answer(rpy, kType);
}

void CDisplaySide::OnReqBegin(const UI::CReqBegin&)
{
    // Begin and End events carry no index, text or value.
    m_log.push_back({CDisplayEvent::Kind::Begin, 0, {}, 0});
    UI::CAckBegin ack(this);
    ack.Result = 0;
    m_replies.Answer(ack, kType);
}

void CDisplaySide::OnReqEnd(const UI::CReqEnd&)
{
    m_log.push_back({CDisplayEvent::Kind::End, 0, {}, 0});
    UI::CAckEnd ack(this);
    ack.Result = 0;
    m_replies.Answer(ack, kType);
}

void CDisplaySide::OnReqText(const UI::CReqText& msg)
{
    // The text is copied into the log, so it outlives the message.
    m_log.push_back({CDisplayEvent::Kind::Text, msg.Index, std::string(msg.GetText()), 0});
}

void CDisplaySide::OnReqProgress(const UI::CReqProgress& msg)
{
    m_log.push_back({CDisplayEvent::Kind::Progress, msg.Index, {}, msg.Value});
}

}  // namespace Emulator::Detail
