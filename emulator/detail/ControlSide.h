#pragma once
// The instrument's side of the control protocol, which both programs speak:
// versions, the protocol list, reboots.

#include <cstdint>
#include <functional>

#include "emulator/Faults.h"
#include "emulator/detail/Programs.h"
#include "emulator/detail/Replies.h"
#include "tarn/protocol/ctrl/CtrlBase.h"

namespace Emulator::Detail {

class CControlSide final : public Tarn::Protocol::Ctrl::CCtrlBase {
public:
    /// Called with the reboot's run when a reboot begins; an instrument
    /// that never returns does not end it.
    using RebootTimer = std::function<void(uint64_t run)>;

    CControlSide(Tarn::Port::CPortBase* port, CPrograms& programs, const CInstrumentFaults& faults,
                 CReplies& replies, RebootTimer rebootTimer);

    void OnQryVersion(const Tarn::Protocol::Ctrl::CQryVersion&) override;
    void OnQryVersionSpec(const Tarn::Protocol::Ctrl::CQryVersionSpec& msg) override;
    void OnQryProtocol(const Tarn::Protocol::Ctrl::CQryProtocol&) override;
    void OnReqReboot(const Tarn::Protocol::Ctrl::CReqReboot& msg) override;
    void OnReqSetSerial(const Tarn::Protocol::Ctrl::CReqSetSerial& msg) override;

    // Boot parameters mean nothing to this instrument; answers from the
    // other side are not ours to take.
    void OnReqBoot(const Tarn::Protocol::Ctrl::CReqBoot&) override {}
    void OnAckSetSerial(const Tarn::Protocol::Ctrl::CAckSetSerial&) override {}
    void OnRpyVersionSpec(const Tarn::Protocol::Ctrl::CRpyVersionSpec&) override {}
    void OnRpyProtocol(const Tarn::Protocol::Ctrl::CRpyProtocol&) override {}
    void OnRpyVersion(const Tarn::Protocol::Ctrl::CRpyVersion&) override {}

private:
    CPrograms& m_programs;
    const CInstrumentFaults& m_faults;
    CReplies& m_replies;
    RebootTimer m_rebootTimer;
    uint32_t m_serial = 0;
};

}  // namespace Emulator::Detail
