#pragma once
// The image-transfer driver: erases the instrument's memory and writes the
// image into it, section by section, one acknowledged request at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <wx/string.h>

#include "brisa/port/Latch.h"
#include "brisa/port/Port.h"
#include "brisa/port/Unexpected.h"
#include "brisa/protocol/ui/UIProtocol.h"
#include "engine/ITFinish.h"
#include "engine/PhaseProgress.h"
#include "engine/Timings.h"
#include "engine/TransferPlan.h"
#include "tarn/protocol/it/ITBase.h"

class CEnginePort;
class IProgress;
class PncImage;

/// Strictly stop-and-wait: exactly one image-transfer request is awaited at
/// a time, each under the reply time-out, and nothing is retried. Progress
/// and texts go to IProgress; when the instrument offers its display, the
/// driver mirrors progress there through its own display client. Success is
/// reported once through IITFinish; a failure is reported only as a text and
/// leaves the driver in XfrFailed for good.
class CITProtocol : public Tarn::Protocol::IT::CITBase,
                    public Brisa::Protocol::UI::IUIFinish,
                    public Brisa::Port::CTimeoutHandler {
public:
    enum State {
        XfrIdle = 0,
        XfrFailed = 2,
        XfrWaitInfo = 9,
        XfrWaitErase = 10,
        XfrWaitDisplay = 11,
        XfrWaitBegin = 12,
        XfrWaitData = 14,
        XfrWaitEnd = 15,
    };

    static constexpr int kVersion = CITBase::kToolVersion;
    static constexpr uint32_t kMaxBlock = 65536;

    /// Does not register with the port: its owner does that once it is built.
    /// Answers are awaited, and the pause after an erase kept, as `timings`
    /// say; the display client gets its time-out from there too.
    CITProtocol(CEnginePort* port, IITFinish* finish, IProgress* progress, uint8_t* sendBuffer,
                uint32_t sendBufferSize, bool displayAvailable, const CEngineTimings& timings);
    ~CITProtocol() override;

    /// Builds the plan from the image's present sections and begins the
    /// exchange. Refuses (false, with a text, nothing sent) an image that
    /// may not be sent (PncImage::Refusal) and a send buffer that leaves no
    /// room for data.
    bool Start(const PncImage& image);

    /// The drum can no longer be reached: the transfer ends as after a
    /// time-out (XfrFailed, no success), without a text of its own and
    /// without telling the give-up listener, and the display client goes.
    void Abandon();

    /// Called once, with the text of the failure, when the driver gives up
    /// the transfer: it will then call IITFinish no more. Null: nobody hears.
    void OnGiveUp(std::function<void(const wxString&)> listener) { m_gaveUp = std::move(listener); }

    int GetState() const { return m_state; }
    /// True once the driver has failed for good: it will not call IITFinish
    /// any more. (A failure while it hands the display back still lets it
    /// report the finished transfer.)
    bool HasGivenUp() const { return m_state == XfrFailed && !m_awaitingDisplayEnd; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    const CTransferPlan* GetPlan() const { return m_plan.get(); }

    // Answers of the instrument.
    void OnRpyInfo(const Tarn::Protocol::IT::CRpyInfo& msg) override;
    void OnAckXfrBegin(const Tarn::Protocol::IT::CAckXfrBegin& msg) override;
    void OnAckXfrData(const Tarn::Protocol::IT::CAckXfrData& msg) override;
    void OnAckXfrEnd(const Tarn::Protocol::IT::CAckXfrEnd& msg) override;
    void OnAckErase(const Tarn::Protocol::IT::CAckErase& msg) override;

    // Requests and the answers the tool does not use: ignored.
    void OnReqUpdRefChecksum(const Tarn::Protocol::IT::CReqUpdRefChecksum&) override {}
    void OnReqChecksum(const Tarn::Protocol::IT::CReqChecksum&) override {}
    void OnReqMemWrite(const Tarn::Protocol::IT::CReqMemWrite&) override {}
    void OnReqMemDump(const Tarn::Protocol::IT::CReqMemDump&) override {}
    void OnReqReset(const Tarn::Protocol::IT::CReqReset&) override {}
    void OnReqErase(const Tarn::Protocol::IT::CReqErase&) override {}
    void OnReqXfrEnd(const Tarn::Protocol::IT::CReqXfrEnd&) override {}
    void OnReqXfrData(const Tarn::Protocol::IT::CReqXfrData&) override {}
    void OnReqXfrBegin(const Tarn::Protocol::IT::CReqXfrBegin&) override {}
    void OnQryInfo(const Tarn::Protocol::IT::CQryInfo&) override {}
    void OnAckUpdRefChecksum(const Tarn::Protocol::IT::CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const Tarn::Protocol::IT::CRpyChecksum&) override {}
    void OnAckMemWrite(const Tarn::Protocol::IT::CAckMemWrite&) override {}
    void OnAckMemDump(const Tarn::Protocol::IT::CAckMemDump&) override {}
    // The driver never asks for a reset: a request that waits keeps its
    // time-out through a stray acknowledgement of one.
    void OnAckReset(const Tarn::Protocol::IT::CAckReset&) override {}

    // The display client's answers.
    void AfterUIBegin(bool failed) override;
    void AfterUIEnd(bool failed) override;
    void OnInfoRecevied(bool failed, int count, const Tarn::Protocol::UI::CUIInfoEntry* entries) override;

    void OnTimeout() override;

private:
    // The timer's own Start, which the driver's Start would hide; only the
    // time-out base calls it.
    using Brisa::Port::CTimeoutHandler::Start;

    void SendInfoQuery();
    void StartErase();
    void SendErase();
    void AfterUIText();
    void ContinueSection();
    void SendTransferBegin();
    void SendNextBlock();
    void Finish();
    /// The display client gave up waiting for an answer: go on without it.
    void OnDisplayTimeout();

    /// Encodes `msg` into the send buffer, enters `next`, sends, arms the
    /// reply timer.
    void Request(Tarn::Port::CMsgBase& msg, State next);
    /// The reply timer. Restarting a toolkit timer for every block costs
    /// heap allocations, so the timer keeps running between requests and
    /// only the deadline moves; an expiry before the deadline re-arms.
    void ArmReply();
    void DisarmReply();
    /// Says `text` and enters XfrFailed; the failure that makes the driver
    /// give up is kept and told.
    void Fail(const wxString& text);
    /// An answer or a call that the state does not expect: say so and fail.
    void Unexpected(Brisa::Port::EUnexpected kind, const char* name);
    bool DisplayOn() const { return m_displayAvailable && m_display; }

    uint32_t m_eraseUnitCount = 0;
    uint32_t m_eraseUnitsDone = 0;
    IProgress* m_progress;
    IITFinish* m_finish;
    CEnginePort* m_port;
    int m_state = XfrIdle;
    std::unique_ptr<Brisa::Protocol::UI::CUIProtocol> m_display;
    std::unique_ptr<uint8_t[]> m_blockBuffer;
    uint32_t m_blockSize = 0;
    uint8_t* m_sendBuffer;
    uint32_t m_sendBufferSize;
    bool m_displayAvailable;
    CEngineTimings m_timings;
    bool m_displayTexts = false;
    uint32_t m_infoValue0 = 0;
    uint32_t m_infoValue1 = 0;
    uint32_t m_eraseUnit = 0;
    std::unique_ptr<CTransferPlan> m_plan;
    std::unique_ptr<CPhaseProgress> m_phases;
    // Set while Finish waits for the display's answer to CReqEnd.
    bool m_awaitingDisplayEnd = false;
    bool m_replyArmed = false;
    std::chrono::steady_clock::time_point m_replyDeadline;
    // The failure that made the driver give up.
    Brisa::Port::CLatch m_failure;
    std::function<void(const wxString&)> m_gaveUp;
};
