#include "engine/UpdateEngine.h"

#include <chrono>
#include <thread>

#include <wx/app.h>

#include "engine/EnginePort.h"
#include "engine/ITProtocol.h"
#include "engine/Progress.h"
#include "engine/UpdateFinished.h"
#include "image/PncImage.h"

using namespace Tarn::Protocol::Ctrl;

namespace {

// Targets of CReqReboot and CQryVersionSpec, and the Mode of CRpyVersion.
constexpr int kTargetOs = 0;
constexpr int kTargetNoVersion = 3;
constexpr int kTargetUpdateProgram = 4;
constexpr int kModeOs = 0;
constexpr int kModeUpdateProgram = 4;

constexpr int kITType = Tarn::Protocol::IT::CITBase::kType;
constexpr int kDisplayType = Tarn::Protocol::UI::CUIBase::kType;
// The one version of the display protocol the driver's client speaks.
constexpr int kDisplayVersion = 1;
constexpr uint16_t kUnknown = 0xFFFF;
// The packed seven-bit forms of a MIDI port.
constexpr int kPackedEncoding = 1;

// The port error codes that do not matter while the instrument is idle or
// rebooting.
constexpr unsigned kIgnoredWhileQuiet[] = {19, 21};

}  // namespace

CUpdateEngine::CUpdateEngine(IProgress* progress, CEnginePort* port, const CEngineTimings& timings)
    : CCtrlBase(port), m_progress(progress), m_port(port), m_timings(timings)
{
    if (m_port)
        m_port->Register(this);
    m_state = Idle;
}

CUpdateEngine::~CUpdateEngine()
{
    StopTimeout();
    if (m_port)
        m_port->Unregister(this);
    m_driver.reset();
}

bool CUpdateEngine::IsBusy() const { return m_state != Idle && m_state != Stopped; }

bool CUpdateEngine::CheckImage(const uint8_t* data, uint32_t size)
{
    PncImage image(data, size);
    if (!image.IsValid()) {
        m_progress->ShowStatus("ERROR: Resource PNC-file does not validate.");
        m_progress->ShowMessage("ERROR: Resource PNC-file does note validate.");
        return false;
    }
    m_imageVersion = static_cast<uint16_t>(image.GetVersion(0));
    m_imageBuild = static_cast<uint16_t>(image.GetBuild(0));
    m_progress->ShowVersion(FormatVersion(m_imageVersion, m_imageBuild));
    return true;
}

bool CUpdateEngine::PrepareStart()
{
    if (m_state != Idle) {
        m_progress->ShowMessage("Cannot process files if not idle.");
        return false;
    }
    if (!m_port || !m_port->IsOpen()) {
        m_progress->ShowMessage(wxString::Format("ERROR: No %s connected.", "Kettlor"));
        return false;
    }
    m_bufferSize = m_port->GetMaxMsgSize();
    m_buffer.reset();
    m_buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(m_bufferSize > 0 ? m_bufferSize : 0));
    return true;
}

bool CUpdateEngine::StartUpdate(const uint8_t* data, uint32_t size)
{
    if (!PrepareStart())
        return false;
    m_image = std::make_unique<PncImage>(data, size);
    if (!m_image->IsValid()) {
        m_progress->ShowStatus("ERROR: Resource PNC-file does not validate.");
        m_progress->ShowMessage("ERROR: Resource PNC-file does note validate.");
        return false;
    }
    BeginOperation(OperationUpdate);
    return true;
}

void CUpdateEngine::BeginOperation(int operation)
{
    m_operation = operation;
    m_rebootRequests = 0;
    CQryVersion msg(this);
    Put(msg);
    m_state = CheckUpdateMode;
    ArmTimeout();
}

void CUpdateEngine::Put(Tarn::Port::CMsgBase& msg)
{
    if (!m_buffer)
        return;
    Tarn::Port::CBitStream stream(m_buffer.get(), static_cast<uint32_t>(m_bufferSize) * 8);
    msg.Encode(stream);
    Send(stream);
}

void CUpdateEngine::ArmTimeout() { StartTimeout(m_timings.replyTimeoutMs); }

void CUpdateEngine::Stop(const wxString& text)
{
    m_progress->ShowMessage(text);
    m_state = Stopped;
}

void CUpdateEngine::Unexpected(const char* what)
{
    Stop(wxString::Format("Unexpected %s. State seems broken (%d).", what, m_state));
}

wxString CUpdateEngine::DeviceName() const
{
    return m_port ? m_port->GetDevice()->GetName() : wxString("Device");
}

bool CUpdateEngine::PlaysReconnect() const { return m_port && m_port->GetEncoding() == kPackedEncoding; }

void CUpdateEngine::RequestReboot(State waiting, int target)
{
    m_state = waiting;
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
    case Idle:
        // Without a message buffer there is nothing to ask with; PrepareStart
        // has said why.
        if (PrepareStart())
            QueryOsVersion();
        break;
    case AwaitUpdateMode:
    case AwaitRestart: {
        CQryVersion msg(this);
        Put(msg);
        m_state = m_state == AwaitRestart ? CheckNewVersion : CheckUpdateMode;
        ArmTimeout();
        break;
    }
    default: m_state = Stopped; break;
    }
}

void CUpdateEngine::QueryOsVersion()
{
    CQryVersionSpec msg(this);
    msg.Target = kTargetOs;
    Put(msg);
    m_state = WaitOsVersion;
    ArmTimeout();
}

void CUpdateEngine::OnRpyVersionSpec(const CRpyVersionSpec& msg)
{
    StopTimeout();
    if (m_state == WaitOsVersion) {
        if (msg.GetTarget() == kTargetNoVersion) {
            m_progress->ShowStatus("Connected, but unable to get OS version and build.");
            m_osVersion = kUnknown;
            m_osBuild = kUnknown;
        } else {
            m_osVersion = msg.GetVersion();
            m_osBuild = msg.GetBuild();
        }
        CQryVersionSpec query(this);
        query.Target = kTargetUpdateProgram;
        Put(query);
        m_state = WaitBootVersion;
        ArmTimeout();
    } else if (m_state == WaitBootVersion) {
        if (msg.GetTarget() == kTargetNoVersion) {
            m_progress->ShowStatus("Connected, but unable to get boot version and build.");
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
        wxString::Format("Your current OS is %s.", wxString(FormatVersion(version, build))));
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

void CUpdateEngine::OnTimeout()
{
    m_state = Stopped;
    m_progress->ShowMessage("ERROR: Timeout: No reply from drum. Please try again.");
}

void CUpdateEngine::HandleDisconnect()
{
    switch (m_state) {
    case Idle:
        m_progress->ShowMessage(wxString::Format("%s disconnected.", DeviceName()));
        m_progress->EnableUpdate(false);
        break;
    case RebootRequested:
        m_progress->ShowMessage("Rebooting to update mode...");
        m_state = AwaitUpdateMode;
        AwaitReboot();
        break;
    case RestartRequested:
        m_progress->ShowMessage("Waiting for reboot to complete...");
        m_state = AwaitRestart;
        AwaitReboot();
        break;
    default: Stop(wxString::Format("ERROR: Lost contact with %s.", DeviceName())); break;
    }
}

void CUpdateEngine::AwaitReboot()
{
    if (!PlaysReconnect())
        return;
    // The instrument is silent while it restarts; input that arrives
    // meanwhile waits in the event queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timings.rebootWaitMs));
    OnConnect();
}

// Update sequence.

void CUpdateEngine::OnRpyVersion(const CRpyVersion& msg)
{
    StopTimeout();
    if (m_state == CheckUpdateMode) {
        if (msg.Mode == kModeUpdateProgram) {
            CQryProtocol query(this);
            Put(query);
            m_state = WaitProtocols;
            ArmTimeout();
        } else if (m_rebootRequests != 0) {
            Stop("ERROR: Synth is still not in update mode after reboot.");
        } else {
            ++m_rebootRequests;
            RequestReboot(RebootRequested, kTargetUpdateProgram);
        }
    } else if (m_state == CheckNewVersion) {
        if (msg.Mode != kModeOs)
            Stop("ERROR: Instrument did not boot into OS after update.");
        else
            VerifyUpdate(msg.Version, msg.Build);
    } else {
        Unexpected("CRpyVersion message");
    }
}

void CUpdateEngine::OnRpyProtocol(const CRpyProtocol& msg)
{
    StopTimeout();
    if (m_state != WaitProtocols) {
        Unexpected("CRpyProtocol message");
        return;
    }
    if (!msg.IsSupported(kITType)) {
        Stop("ERROR: Instrument does not support IT-protocol.");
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
    m_state = Transferring;
    // A refused start has shown its reason; like any failure inside the
    // transfer it leaves the engine waiting in Transferring.
    if (m_operation == OperationUpdate)
        m_driver->Start(*m_image);
}

void CUpdateEngine::ITProtocolFinished(bool success)
{
    if (m_state != Transferring) {
        Unexpected("ITProtocolFinished");
        return;
    }
    if (!success) {
        m_state = Stopped;
        return;
    }
    m_progress->ShowMessage("Restarting...");
    RequestReboot(RestartRequested, kTargetOs);
}

void CUpdateEngine::VerifyUpdate(uint16_t version, uint16_t build)
{
    if (version == m_imageVersion && build == m_imageBuild) {
        m_progress->ShowMessage("Update completed successfully.");
        m_progress->SetProgress(100);
        m_state = Idle;
        if (auto* app = dynamic_cast<IUpdateFinished*>(wxAppConsole::GetInstance()))
            app->UpdateFinished();
        return;
    }
    Stop(wxString::Format("ERROR: Update seems to have failed. %s has version %d, build %d", DeviceName(),
                          static_cast<int>(version), static_cast<int>(build)));
}
