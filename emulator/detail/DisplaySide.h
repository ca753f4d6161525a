#pragma once
// The update program's side of the display protocol: the entries it offers,
// and a log of what the tool put on the display.

#include <vector>

#include "emulator/Emulator.h"
#include "emulator/detail/Programs.h"
#include "emulator/detail/Replies.h"
#include "tarn/protocol/ui/UIBase.h"

namespace Emulator::Detail {

class CDisplaySide final : public Tarn::Protocol::UI::CUIBase {
public:
    CDisplaySide(Tarn::Port::CPortBase* port, const CPrograms& programs, std::vector<CDisplayEntry> entries,
                 const CInstrumentFaults& faults, CReplies& replies);

    const std::vector<CDisplayEvent>& Log() const { return m_log; }

    /// Only the update program listens, and not with a silent display.
    void Dispatch(Tarn::Port::CBitStream& stream, const Tarn::Port::CMsgHeader& header) override;

    void OnQryInfo(const Tarn::Protocol::UI::CQryInfo&) override;
    void OnReqBegin(const Tarn::Protocol::UI::CReqBegin&) override;
    void OnReqEnd(const Tarn::Protocol::UI::CReqEnd&) override;
    void OnReqText(const Tarn::Protocol::UI::CReqText& msg) override;
    void OnReqProgress(const Tarn::Protocol::UI::CReqProgress& msg) override;

    void OnRpyInfo(const Tarn::Protocol::UI::CRpyInfo&) override {}
    void OnAckEnd(const Tarn::Protocol::UI::CAckEnd&) override {}
    void OnAckBegin(const Tarn::Protocol::UI::CAckBegin&) override {}

private:
    const CPrograms& m_programs;
    const std::vector<CDisplayEntry> m_entries;
    const CInstrumentFaults& m_faults;
    CReplies& m_replies;
    std::vector<CDisplayEvent> m_log;
};

}  // namespace Emulator::Detail
