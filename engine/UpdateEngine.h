#pragma once
// The tool's controller: the control-protocol client that checks versions,
// reboots the instrument into its update program, hands the image to the
// image-transfer driver and verifies the version the instrument boots.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <wx/string.h>

#include "brisa/port/Latch.h"
#include "brisa/port/Port.h"
#include "brisa/port/Unexpected.h"
#include "engine/DrumReturn.h"
#include "engine/ITFinish.h"
#include "engine/Timings.h"
#include "tarn/protocol/ctrl/CtrlBase.h"

class CEnginePort;
class CITProtocol;
class IProgress;
class PncImage;

/// Everything runs on the GUI thread: replies arrive as events dispatched by
/// the port, the time-out is a toolkit timer, and the waits after a reboot
/// request block that thread. Reports go to IProgress; a verified update is
/// also announced to the running application (IUpdateFinished), and the end
/// of each run to the run-end listener.
class CUpdateEngine : public Tarn::Protocol::Ctrl::CCtrlBase,
                      public IITFinish,
                      public Brisa::Port::CTimeoutHandler,
                      public Brisa::Port::IPortFailure {
public:
    /// The numbers appear in the texts about unexpected messages.
    enum State {
        Idle = 0,
        Stopped = 1,
        WaitBootVersion = 5,
        WaitOsVersion = 6,
        CheckUpdateMode = 7,
        AwaitUpdateMode = 8,
        RebootRequested = 9,
        WaitProtocols = 10,
        StartingTransfer = 11,
        Transferring = 12,
        CheckNewVersion = 14,
        RestartRequested = 15,
        AwaitRestart = 16,
    };
    enum Operation { OperationUpdate = 2 };

    /// Registers with `port` as the control protocol and hears of its
    /// failures. Answers are awaited, and the instrument given time to
    /// reboot, as `timings` say; the image-transfer driver of each update
    /// gets them too.
    CUpdateEngine(IProgress* progress, CEnginePort* port, const CEngineTimings& timings);
    ~CUpdateEngine() override;

    /// True unless Idle or Stopped.
    bool IsBusy() const;
    /// Validates the embedded image and shows its version; refuses (false,
    /// with its texts) one that does not validate or holds no section.
    bool CheckImage(const uint8_t* data, uint32_t size);
    /// Checks that an update may start and sizes the message buffer.
    bool PrepareStart();
    /// Starts an update with `data`, which must outlive it. An image that
    /// CheckImage would refuse is refused alike, before anything is sent.
    bool StartUpdate(const uint8_t* data, uint32_t size);
    void BeginOperation(int operation);

    /// A stream is attached: the version dialogue starts, also anew after
    /// an update that stopped.
    void OnConnect() override;
    void OnDisconnect() override;
    void OnError(const unsigned& code) override;
    void OnTimeout() override;
    /// The MIDI system refused a message or a port of the drum went away: a
    /// running exchange ends at once with the failure's text, its states
    /// (the driver's too) as after a time-out; a stopped engine keeps the
    /// text that ended it, an idle one says nothing. The run-end listener
    /// hears of it either way.
    void OnPortFailure(const Brisa::Port::CFailure& failure) override;

    void OnReqSetSerial(const Tarn::Protocol::Ctrl::CReqSetSerial&) override {}
    void OnQryVersionSpec(const Tarn::Protocol::Ctrl::CQryVersionSpec&) override {}
    void OnReqBoot(const Tarn::Protocol::Ctrl::CReqBoot&) override {}
    void OnReqReboot(const Tarn::Protocol::Ctrl::CReqReboot&) override {}
    void OnQryProtocol(const Tarn::Protocol::Ctrl::CQryProtocol&) override {}
    void OnQryVersion(const Tarn::Protocol::Ctrl::CQryVersion&) override {}
    void OnAckSetSerial(const Tarn::Protocol::Ctrl::CAckSetSerial&) override {}
    void OnRpyVersionSpec(const Tarn::Protocol::Ctrl::CRpyVersionSpec& msg) override;
    void OnRpyProtocol(const Tarn::Protocol::Ctrl::CRpyProtocol& msg) override;
    void OnRpyVersion(const Tarn::Protocol::Ctrl::CRpyVersion& msg) override;

    void ITProtocolFinished(bool success) override;

    /// Starts or resumes the version dialogue.
    virtual void Connect();
    virtual void HandleDisconnect();

    int GetState() const { return m_state; }

    /// How a run ended: the update verified (`finished`), or a failure with
    /// the text that ended it (empty when the end came without a text).
    struct CRunEnd {
        bool finished = false;
        wxString failure;
        /// The failure of the drum's MIDI devices that ended the run, with
        /// the MIDI system's code and words; none when something else did.
        std::optional<Brisa::Port::CFailure> cause;
        /// The drum's ports failed or did not come back: ports chosen again
        /// bring the drum back.
        bool portsFailed = false;
        /// Something left for the drum during the run (the port counts it).
        bool reachedDrum = false;
    };
    /// Hears the end of each run, once; the one place where a run's end is
    /// told. A run begins when the engine starts asking the drum (on
    /// connecting, and with an update) and ends with the verified update or
    /// with the failure that ends it for good: the engine stopped, or the
    /// driver gave the transfer up. What fails after it is said but ends
    /// nothing, except the drum's ports failing: that is told once more,
    /// without a text (`portsFailed`). Called from the engine's handlers,
    /// after the text is shown; the listener must not delete the engine.
    /// Null: nobody hears. Beside it, the running application hears of a
    /// verified update (IUpdateFinished).
    void SetRunEndListener(std::function<void(const CRunEnd&)> listener) { m_runEnd = std::move(listener); }
    const CITProtocol* GetDriver() const { return m_driver.get(); }
    /// The image's version, and the drum's OS and update program as it
    /// answered: 0 before an answer, 0xFFFF when it answered it has none.
    struct CVersions {
        uint16_t imageVersion, imageBuild, osVersion, osBuild, bootVersion, bootBuild;
    };
    CVersions GetVersions() const
    {
        return {m_imageVersion, m_imageBuild, m_osVersion, m_osBuild, m_bootVersion, m_bootBuild};
    }

private:
    // The timer's own Stop, which the engine's Stop(text) would hide; only
    // the time-out base calls it.
    using Brisa::Port::CTimeoutHandler::Stop;

    void QueryOsVersion();
    void ShowCurrentVersion(uint16_t version, uint16_t build);
    void StartTransfer();
    void VerifyUpdate(uint16_t version, uint16_t build);
    /// Encodes `msg` into the message buffer and hands it to the port.
    void Put(Tarn::Port::CMsgBase& msg);
    void ArmTimeout();
    /// A reply or a call that the state does not expect: say so and stop.
    void Unexpected(Brisa::Port::EUnexpected kind, const char* name);
    /// Says `text` and stops; `cause`: the failure of the drum's devices
    /// behind it; `portsFailed`: the drum's ports failed or are not back.
    void Stop(const wxString& text, const Brisa::Port::CFailure* cause = nullptr, bool portsFailed = false);
    /// The engine starts asking the drum: a run begins, with no failure yet.
    void BeginRun();
    /// The run ends, as a verified update or as the failure kept: the
    /// listener hears it, unless it has heard of this run's end already.
    void EndRun(bool finished, bool portsFailed = false);
    /// The run has ended in failure for good: the engine stopped, or the
    /// image-transfer driver gave the transfer up (the engine then waits in
    /// Transferring).
    bool RunFailed() const;
    /// Asks the graph that carries the drum's devices for the update's
    /// period (true), from the start of an update, or no more (false).
    void AskPeriod(bool ask);
    /// The driver gave the transfer up: the run ends with `text`.
    void OnDriverGaveUp(const wxString& text);
    /// The port's input heard what we send and no answer followed: while an
    /// answer is awaited the run ends as after a failure of the ports.
    void OnOwnFrameUnanswered();
    /// Says why the engine will not install `image`, if it will not: that
    /// it does not validate, then why.
    bool RefuseImage(const PncImage& image);
    /// The drum's ports failed (`cause`) or did not come back: a running
    /// exchange ends with `text`, and the listener hears of it.
    void FailPorts(const wxString& text, const Brisa::Port::CFailure* cause);
    /// After the wait that follows a reboot request: the drum is followed
    /// until it answers (CDrumReturn); false where the port cannot be
    /// followed, and the query is asked once.
    bool FollowDrum();
    /// Sends the version query that a reboot is followed by.
    void AskVersionAfterReboot();
    /// Following the drum ended without its answer: says why and stops.
    void DrumNotBack(CDrumReturn::EEnd why, bool restart);
    /// Enters `waiting` and asks the instrument to restart into `target`.
    void RequestReboot(State waiting, int target);
    /// The wait after a reboot request, then the reconnect.
    void AwaitReboot();
    wxString DeviceName() const;
    /// The port reports no reboot: on a MIDI port the engine plays the
    /// disconnect and the reconnect itself.
    bool PlaysReconnect() const;

    int m_operation = 0;
    bool m_displayUsable = false;
    uint16_t m_osVersion = 0;
    uint16_t m_osBuild = 0;
    uint16_t m_bootVersion = 0;
    uint16_t m_bootBuild = 0;
    int m_state = Stopped;
    IProgress* m_progress;
    std::unique_ptr<PncImage> m_image;
    CEnginePort* m_port;
    std::unique_ptr<CITProtocol> m_driver;
    int m_rebootRequests = 0;
    uint16_t m_imageBuild = 0;
    uint16_t m_imageVersion = 0;
    int m_bufferSize = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    CEngineTimings m_timings;
    // The first failure of this run, the one that ended it.
    Brisa::Port::CLatch m_failure;
    std::optional<Brisa::Port::CFailure> m_cause;
    bool m_runOpen = false;
    bool m_periodAsked = false;
    uint64_t m_sentBeforeRun = 0;
    std::function<void(const CRunEnd&)> m_runEnd;
    std::unique_ptr<CDrumReturn> m_return;
    // Version queries asked again after a reboot whose answers may still
    // come, until when.
    unsigned m_surplusVersionReplies = 0;
    std::chrono::steady_clock::time_point m_surplusUntil;
};
