#include "engine/UpdateEngine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <wx/app.h>
#include <wx/translation.h>

#include "engine/DrumReturn.h"
#include "engine/EnginePort.h"
#include "engine/ITProtocol.h"
#include "engine/ImageRefusal.h"
#include "engine/Progress.h"
#include "engine/UpdateFinished.h"
#include "image/PncImage.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"

using namespace Tarn::Protocol::Ctrl;

namespace {

constexpr int kITType = Tarn::Protocol::IT::CITBase::kType;
constexpr int kDisplayType = Tarn::Protocol::UI::CUIBase::kType;
// The one version of the display protocol the driver's client speaks.
constexpr int kDisplayVersion = 1;
constexpr uint16_t kUnknown = 0xFFFF;

// The port error codes that do not matter while the instrument is idle or
// rebooting.
constexpr unsigned kIgnoredWhileQuiet[] = {Tarn::Port::kQuietCode19, Tarn::Port::kQuietCode21};

}  // namespace

CUpdateEngine::CUpdateEngine(IProgress* progress, CEnginePort* port, const CEngineTimings& timings)
    : CCtrlBase(port), m_progress(progress), m_port(port), m_timings(timings)
{
    if (m_port) {
        m_port->Register(this);
        m_port->OnOwnFrame(m_timings.loopAnswerMs, [this] { OnOwnFrameUnanswered(); });
        m_port->SetFailureListener(this);
        m_return = std::make_unique<CDrumReturn>(*m_port, m_timings.askAgainMs);
    }
    m_state = Idle;
}

CUpdateEngine::~CUpdateEngine()
{
    StopTimeout();
    m_return.reset();
    if (m_periodAsked)
        Platform::MIDI::UpdateRunning(false);
    if (m_port) {
        m_port->OnOwnFrame(0, nullptr);
        m_port->Unregister(this);
        if (m_port->GetFailureListener() == this)
            m_port->SetFailureListener(nullptr);
    }
    m_driver.reset();
}

bool CUpdateEngine::IsBusy() const { return m_state != Idle && m_state != Stopped; }

bool CUpdateEngine::CheckImage(const uint8_t* data, uint32_t size)
{
    PncImage image(data, size);
    if (RefuseImage(image))
        return false;
    m_imageVersion = static_cast<uint16_t>(image.GetVersion(0));
    m_imageBuild = static_cast<uint16_t>(image.GetBuild(0));
    m_progress->ShowVersion(FormatVersion(m_imageVersion, m_imageBuild));
    return true;
}

bool CUpdateEngine::PrepareStart()
{
    if (m_state != Idle) {
        m_progress->ShowMessage(_("Cannot process files if not idle."));
        return false;
    }
    if (!m_port || !m_port->IsOpen()) {
        // TRANSLATORS: %s is the drum's name, Kettlor.
        m_progress->ShowMessage(wxString::Format(_("ERROR: No %s connected."), "Kettlor"));
        return false;
    }
    // A port that names no positive size leaves an empty buffer, into which
    // nothing is encoded.
    m_bufferSize = std::max(m_port->GetMaxMsgSize(), 0);
    m_buffer.reset();
    m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(m_bufferSize));
    return true;
}

bool CUpdateEngine::StartUpdate(const uint8_t* data, uint32_t size)
{
    if (!PrepareStart())
        return false;
    m_image = std::make_unique<PncImage>(data, size);
    if (RefuseImage(*m_image))
        return false;
    BeginOperation(OperationUpdate);
    return true;
}

void CUpdateEngine::BeginOperation(int operation)
{
    m_operation = operation;
    m_rebootRequests = 0;
    BeginRun();
    AskPeriod(operation == OperationUpdate);
    CQryVersion msg(this);
    Put(msg);
    m_state = CheckUpdateMode;
    ArmTimeout();
}

void CUpdateEngine::Put(Tarn::Port::CMsgBase& msg)
{
    EncodeAndSend(msg, m_buffer.get(), static_cast<uint32_t>(m_bufferSize));
}

void CUpdateEngine::ArmTimeout() { StartTimeout(m_timings.replyTimeoutMs); }

void CUpdateEngine::Stop(const wxString& text, const Brisa::Port::CFailure* cause, bool portsFailed)
{
    if (m_return)
        m_return->Cancel();
    m_progress->ShowMessage(text);
    // A failure said after the run had ended does not replace what ended it.
    if (m_failure.Set(text) && cause)
        m_cause = *cause;
    m_state = Stopped;
    EndRun(false, portsFailed);
}

void CUpdateEngine::BeginRun()
{
    m_failure.Clear();
    m_cause.reset();
    m_surplusVersionReplies = 0;
    m_runOpen = true;
    m_sentBeforeRun = m_port ? m_port->SentCount() : 0;
}

void CUpdateEngine::EndRun(bool finished, bool portsFailed)
{
    if (!m_runOpen)
        return;
    m_runOpen = false;
    AskPeriod(false);
    if (m_runEnd)
        m_runEnd(CRunEnd{finished, finished ? wxString() : m_failure.GetReason(),
                         finished ? std::nullopt : m_cause, portsFailed,
                         m_port && m_port->SentCount() > m_sentBeforeRun});
}

void CUpdateEngine::AskPeriod(bool ask)
{
    if (ask == m_periodAsked)
        return;
    m_periodAsked = ask;
    Platform::MIDI::UpdateRunning(ask);
    // Devices keep what they were opened with: the drum's are opened anew,
    // where that changes what they ask of the graph. Those of a stream that
    // failed are left to whoever offers the ports again.
    const Brisa::MIDI::CStream* stream = m_port ? m_port->GetStream() : nullptr;
    if (!stream || stream->GoneAt() || m_port->GetStreamFailure())
        return;
    namespace PM = Platform::MIDI;
    const auto carries = [](PM::Direction direction, const wxString& name) {
        const std::string wanted = name.utf8_string();
        for (const PM::ListedDevice& device : PM::ListDevices(direction))
            if (!wanted.empty() && device.name == wanted)
                return PM::CarriesPeriod(device.system);
        return false;
    };
    if (carries(PM::Direction::In, stream->GetInName()) || carries(PM::Direction::Out, stream->GetOutName()))
        m_port->ReopenDrum();
}

void CUpdateEngine::OnDriverGaveUp(const wxString& text)
{
    // The engine waits on in Transferring; the run has ended all the same.
    if (m_state != Transferring)
        return;
    m_failure.Set(text);
    EndRun(false);
}

bool CUpdateEngine::RunFailed() const
{
    return m_state == Stopped || (m_state == Transferring && m_driver && m_driver->HasGivenUp());
}

void CUpdateEngine::OnOwnFrameUnanswered()
{
    // Waiting for nothing, the engine has no answer to miss: an echo of the
    // last frame of a run, say, that came back after its answer.
    if (!IsBusy() || RunFailed())
        return;
    // The input carries what we send and nothing answers it: the chosen
    // ports are wrong as surely as if one had gone away.
    Brisa::Port::CFailure loop;
    loop.kind = Brisa::Port::CFailure::EKind::Loop;
    if (const Brisa::MIDI::CStream* stream = m_port->GetStream())
        loop.device = stream->GetInName();
    OnPortFailure(loop);
}

void CUpdateEngine::Unexpected(Brisa::Port::EUnexpected kind, const char* name)
{
    Stop(Brisa::Port::UnexpectedText(kind, name, m_state));
}

bool CUpdateEngine::RefuseImage(const PncImage& image)
{
    const PncImage::ERefusal refusal = image.Refusal();
    if (refusal == PncImage::ERefusal::None)
        return false;
    m_progress->ShowStatus(_("ERROR: Resource PNC-file does not validate."));
    m_progress->ShowMessage(ImageRefusalText(refusal));
    return true;
}

wxString CUpdateEngine::DeviceName() const
{
    return m_port ? m_port->GetDevice()->GetName() : wxString("Device");
}

bool CUpdateEngine::PlaysReconnect() const
{
    return m_port && m_port->GetEncoding() == Tarn::Port::kPackedEncoding;
}

void CUpdateEngine::RequestReboot(State waiting, int target)
{
    m_state = waiting;
    if (m_return)
        m_return->Expect();
    CReqReboot reboot(this);
    reboot.Target = target;
    Put(reboot);
    if (PlaysReconnect())
        OnDisconnect();
}

// Connection and version dialogue.

void CUpdateEngine::OnConnect() { Connect(); }

void CUpdateEngine::OnDisconnect() { HandleDisconnect(); }

void CUpdateEngine::Connect()
{
    switch (m_state) {
    case Stopped:
        // Ports chosen again after a failure: the dialogue starts over.
        m_state = Idle;
        [[fallthrough]];
    case Idle:
        BeginRun();
        // A stream that failed before the dialogue began (a device that
        // would not open) was told to whoever chooses the ports already;
        // asking through it would only end in the time-out.
        if (const Brisa::Port::CFailure* failure = m_port ? m_port->GetStreamFailure() : nullptr) {
            Stop(failure->Text(), failure);
            break;
        }
        // Without a message buffer there is nothing to ask with; PrepareStart
        // has said why.
        if (PrepareStart())
            QueryOsVersion();
        break;
    case AwaitUpdateMode:
    case AwaitRestart:
        if (FollowDrum())
            break;
        AskVersionAfterReboot();
        ArmTimeout();
        break;
    default:
        m_state = Stopped;
        EndRun(false);
        break;
    }
}

void CUpdateEngine::QueryOsVersion()
{
    CQryVersionSpec msg(this);
    msg.Target = kProgramOs;
    Put(msg);
    m_state = WaitOsVersion;
    ArmTimeout();
}

void CUpdateEngine::OnRpyVersionSpec(const CRpyVersionSpec& msg)
{
    // Outside the version dialogue the reply is ignored, and a query of the
    // update that waits keeps its time-out: the reply it waits for may still
    // come, and if it does not, the time-out ends the update.
    if (m_state == CheckUpdateMode || m_state == WaitProtocols || m_state == CheckNewVersion)
        return;
    StopTimeout();
    if (m_state == WaitOsVersion) {
        if (msg.GetTarget() == kTargetNoVersion) {
            m_progress->ShowStatus(_("Connected, but unable to get OS version and build."));
            m_osVersion = kUnknown;
            m_osBuild = kUnknown;
        } else {
            m_osVersion = msg.GetVersion();
            m_osBuild = msg.GetBuild();
        }
        CQryVersionSpec query(this);
        query.Target = kProgramUpdate;
        Put(query);
        m_state = WaitBootVersion;
        ArmTimeout();
    } else if (m_state == WaitBootVersion) {
        if (msg.GetTarget() == kTargetNoVersion) {
            m_progress->ShowStatus(_("Connected, but unable to get boot version and build."));
        } else {
            m_bootVersion = msg.GetVersion();
            m_bootBuild = msg.GetBuild();
        }
        m_state = Idle;
        if (m_osVersion != kUnknown && m_osBuild != kUnknown)
            ShowCurrentVersion(m_osVersion, m_osBuild);
        else
            m_progress->EnableUpdate(true);
    }
}

void CUpdateEngine::ShowCurrentVersion(uint16_t version, uint16_t build)
{
    m_progress->EnableUpdate(true);
    m_progress->ShowStatus(
        // TRANSLATORS: %s is the installed version, such as v3.00 or v3.01, build 7.
        wxString::Format(_("Your current OS is %s."), wxString(FormatVersion(version, build))));
}

void CUpdateEngine::OnError(const unsigned& code)
{
    if (m_state == Idle || m_state == Stopped || m_state == RebootRequested || m_state == RestartRequested) {
        for (unsigned ignored : kIgnoredWhileQuiet) {
            if (code == ignored)
                return;
        }
    }
    Stop(wxString::Format("CtrlProtocol::OnError %d (%s)", static_cast<int>(code), GetErrorText(code)));
}

void CUpdateEngine::OnTimeout() { Stop(_("ERROR: Timeout: No reply from drum. Please try again.")); }

void CUpdateEngine::OnPortFailure(const Brisa::Port::CFailure& failure)
{
    // A drum that reboots may leave the bus; until it answers, what its
    // devices do is the follower's to judge.
    if (m_return && m_return->IsFollowing()) {
        m_return->StreamFailed();
        return;
    }
    FailPorts(failure.Text(), &failure);
}

void CUpdateEngine::AskVersionAfterReboot()
{
    CQryVersion msg(this);
    Put(msg);
    m_state = m_state == AwaitRestart || m_state == CheckNewVersion ? CheckNewVersion : CheckUpdateMode;
}

bool CUpdateEngine::FollowDrum()
{
    if (!m_return)
        return false;
    const bool restart = m_state == AwaitRestart;
    CDrumReturn::CCalls calls;
    // The query goes out again on each fresh stream; the one deadline is
    // the follower's.
    calls.ask = [this] { AskVersionAfterReboot(); };
    calls.away = [this, restart] {
        m_state = restart ? AwaitRestart : AwaitUpdateMode;
        // TRANSLATORS: the drum restarts and its MIDI ports have gone away for the while.
        m_progress->ShowMessage(_("Waiting for the drum to come back..."));
    };
    calls.end = [this, restart](CDrumReturn::EEnd why) { DrumNotBack(why, restart); };
    return m_return->Follow(restart ? CDrumReturn::EProgram::Os : CDrumReturn::EProgram::UpdateProgram,
                            m_timings.drumReturnMs, std::move(calls));
}

void CUpdateEngine::DrumNotBack(CDrumReturn::EEnd why, bool restart)
{
    switch (why) {
    case CDrumReturn::EEnd::Silent: OnTimeout(); break;
    case CDrumReturn::EEnd::OtherProgram:
        // The drum is there under other names, running what it should not.
        FailPorts(restart ? _("ERROR: Instrument did not boot into OS after update.")
                          : _("ERROR: Synth is still not in update mode after reboot."),
                  nullptr);
        break;
    case CDrumReturn::EEnd::NotBack:
        FailPorts(
            // TRANSLATORS: the drum's MIDI ports went away as it restarted and did not come back within 20 s.
            _("ERROR: The drum did not come back after its restart. Reconnect it and choose its "
              "ports again."),
            nullptr);
        break;
    }
}

void CUpdateEngine::FailPorts(const wxString& text, const Brisa::Port::CFailure* cause)
{
    // Idle, nothing is in flight: the next message, if any, fails at once.
    if (IsBusy()) {
        StopTimeout();
        // Said before the driver is abandoned: a transfer it had not given
        // up yet ends with this text, one it had with its own.
        Stop(text, cause, /*portsFailed*/ true);
        if (m_driver)
            m_driver->Abandon();
        return;
    }
    // Nothing running says the text; the listener still hears that the
    // ports are lost. A run that was open (the versions asked, no update
    // yet) ends here.
    if (m_runOpen) {
        if (cause)
            m_cause = *cause;
        EndRun(false, true);
    } else if (m_runEnd) {
        m_runEnd(CRunEnd{false, wxString(), cause ? std::optional(*cause) : std::nullopt, true, false});
    }
}

void CUpdateEngine::HandleDisconnect()
{
    switch (m_state) {
    case Idle:
        // TRANSLATORS: %s is the name of the MIDI device.
        m_progress->ShowMessage(wxString::Format(_("%s disconnected."), DeviceName()));
        m_progress->EnableUpdate(false);
        break;
    case RebootRequested:
        m_progress->ShowMessage(_("Rebooting to update mode..."));
        m_state = AwaitUpdateMode;
        AwaitReboot();
        break;
    case RestartRequested:
        m_progress->ShowMessage(_("Waiting for reboot to complete..."));
        m_state = AwaitRestart;
        AwaitReboot();
        break;
    // TRANSLATORS: %s is the name of the MIDI device.
    default: Stop(wxString::Format(_("ERROR: Lost contact with %s."), DeviceName())); break;
    }
}

void CUpdateEngine::AwaitReboot()
{
    if (!PlaysReconnect())
        return;
    // The instrument is silent while it restarts; input that arrives
    // meanwhile waits in the event queue. What came before the wait ended
    // answers what was asked before the restart (a repeated reply, say), so
    // it must not be taken for the answer of the query that follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timings.rebootWaitMs));
    m_port->DropArrivedSoFar();
    OnConnect();
}

// Update sequence.

void CUpdateEngine::OnRpyVersion(const CRpyVersion& msg)
{
    const bool asked = m_state == CheckUpdateMode || m_state == CheckNewVersion;
    // Answers to the queries asked again while the drum was followed may
    // come after the first, within a reply's time: they were asked for, and
    // are not unexpected.
    if (!asked && m_surplusVersionReplies > 0 && std::chrono::steady_clock::now() < m_surplusUntil) {
        --m_surplusVersionReplies;
        return;
    }
    StopTimeout();
    // The drum answers: from here a port that goes away is a failure again.
    if (asked && m_return && m_return->IsFollowing()) {
        const unsigned asks = m_return->Answered();
        m_surplusVersionReplies = asks > 0 ? asks - 1 : 0;
        m_surplusUntil =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timings.replyTimeoutMs);
    }
    if (m_state == CheckUpdateMode) {
        if (msg.Mode == kProgramUpdate) {
            CQryProtocol query(this);
            Put(query);
            m_state = WaitProtocols;
            ArmTimeout();
        } else if (m_rebootRequests != 0) {
            Stop(_("ERROR: Synth is still not in update mode after reboot."));
        } else {
            ++m_rebootRequests;
            RequestReboot(RebootRequested, kProgramUpdate);
        }
    } else if (m_state == CheckNewVersion) {
        if (msg.Mode != kProgramOs)
            Stop(_("ERROR: Instrument did not boot into OS after update."));
        else
            VerifyUpdate(msg.Version, msg.Build);
    } else {
        Unexpected(Brisa::Port::EUnexpected::Message, "CRpyVersion");
    }
}

void CUpdateEngine::OnRpyProtocol(const CRpyProtocol& msg)
{
    StopTimeout();
    if (m_state != WaitProtocols) {
        Unexpected(Brisa::Port::EUnexpected::Message, "CRpyProtocol");
        return;
    }
    if (!msg.IsSupported(kITType)) {
        Stop(_("ERROR: Instrument does not support IT-protocol."));
        return;
    }
    m_displayUsable = msg.IsSupported(kDisplayType) && msg.GetVersion(kDisplayType) == kDisplayVersion;
    m_state = StartingTransfer;
    StartTransfer();
}

void CUpdateEngine::StartTransfer()
{
    m_rebootRequests = 0;
    // The old driver unregisters before its successor registers.
    m_driver.reset();
    m_driver = std::make_unique<CITProtocol>(m_port, this, m_progress, m_buffer.get(),
                                             static_cast<uint32_t>(m_bufferSize), m_displayUsable, m_timings);
    if (m_port)
        m_port->Register(m_driver.get());
    m_driver->OnGiveUp([this](const wxString& text) { OnDriverGaveUp(text); });
    m_state = Transferring;
    // A refused start has shown its reason; like any failure inside the
    // transfer it leaves the engine waiting in Transferring.
    if (m_operation == OperationUpdate)
        m_driver->Start(*m_image);
}

void CUpdateEngine::ITProtocolFinished(bool success)
{
    if (m_state != Transferring) {
        Unexpected(Brisa::Port::EUnexpected::Call, "ITProtocolFinished");
        return;
    }
    if (!success) {
        m_state = Stopped;
        EndRun(false);
        return;
    }
    m_progress->ShowMessage(_("Restarting..."));
    RequestReboot(RestartRequested, kProgramOs);
}

void CUpdateEngine::VerifyUpdate(uint16_t version, uint16_t build)
{
    if (version == m_imageVersion && build == m_imageBuild) {
        m_progress->ShowMessage(_("Update completed successfully."));
        m_progress->SetProgress(100);
        m_state = Idle;
        if (auto* app = dynamic_cast<IUpdateFinished*>(wxAppConsole::GetInstance()))
            app->UpdateFinished();
        EndRun(true);
        return;
    }
    // TRANSLATORS: %s is the name of the MIDI device; then the version (300 for v3.00) and the build it reports.
    Stop(wxString::Format(_("ERROR: Update seems to have failed. %s has version %d, build %d"), DeviceName(),
                          static_cast<int>(version), static_cast<int>(build)));
}
