/*
 * Answers the control protocol's queries from CPrograms and the instrument's faults, each reply
 * going out through CReplies under the control type. A reboot request for the OS or update program
 * goes to CPrograms, and the run it returns goes to the reboot timer.
 */
#include "emulator/detail/ControlSide.h"

#include "emulator/detail/ImageTransferSide.h"
#include "tarn/protocol/ui/UIBase.h"

namespace Emulator::Detail {

namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;

namespace {

// The display version an instrument with that fault lists.
constexpr int kFaultyDisplayVersion = 2;

}  // namespace

CControlSide::CControlSide(Tarn::Port::CPortBase* port, CPrograms& programs, const CInstrumentFaults& faults,
                           CReplies& replies, RebootTimer rebootTimer)
    : CCtrlBase(port), m_programs(programs), m_faults(faults), m_replies(replies),
      m_rebootTimer(std::move(rebootTimer))
{}

void CControlSide::OnQryVersion(const Ctrl::CQryVersion&)
{
    Ctrl::CRpyVersion rpy(this);
    rpy.Mode = m_programs.Mode();
    const CVersion running = m_programs.Running();
    rpy.Version = running.version;
    rpy.Build = running.build;
    m_replies.Answer(rpy, kType);
}

void CControlSide::OnQryVersionSpec(const Ctrl::CQryVersionSpec& msg)
{
    Ctrl::CRpyVersionSpec rpy(this);  // no version given
    std::optional<CVersion> version;
    // Only the OS and update programs have a version; any other target, or a missing version, gets
    // the reply with neither target nor version set.
    if (msg.Target == kProgramOs)
        version = m_programs.InstalledOs();
    else if (msg.Target == kProgramUpdate)
        version = m_programs.Updater();
    if (version) {
        rpy.Target = msg.Target;
        rpy.Version = version->version;
        rpy.Build = version->build;
    }
    m_replies.Answer(rpy, kType);
}

void CControlSide::OnQryProtocol(const Ctrl::CQryProtocol&)
{
    Ctrl::CRpyProtocol rpy(this);
    rpy.SetSupported(kType, kVersion);
    // Image transfer and display are listed only while the update program runs; noImageTransfer
    // leaves image transfer out, and displayVersion2 lists display at kFaultyDisplayVersion
    // instead of the real version.
    if (m_programs.Mode() == kProgramUpdate) {
        if (!m_faults.noImageTransfer)
            rpy.SetSupported(IT::CITBase::kType, kImageTransferVersion);
        rpy.SetSupported(UI::CUIBase::kType,
                         m_faults.displayVersion2 ? kFaultyDisplayVersion : UI::CUIBase::kVersion);
    }
    m_replies.Answer(rpy, kType);
}

void CControlSide::OnReqReboot(const Ctrl::CReqReboot& msg)
{
    const int target = DataByte(msg.Target);
    if (target != kProgramOs && target != kProgramUpdate)
        return;  // no program of that number: a real boot loader ignores it too
    // The run that BeginReboot returns is what the timer later ends the reboot with.
    m_rebootTimer(m_programs.BeginReboot(target));
}

void CControlSide::OnReqSetSerial(const Ctrl::CReqSetSerial& msg)
{
    // Any serial is kept and acknowledged with result 0; no request is refused.
    m_serial = msg.Serial;
    Ctrl::CAckSetSerial ack(this);
    ack.Result = 0;
    m_replies.Answer(ack, kType);
}

}  // namespace Emulator::Detail
