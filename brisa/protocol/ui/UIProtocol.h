#pragma once
// The tool's client of the instrument's display protocol.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <wx/string.h>

#include "brisa/port/Port.h"
#include "brisa/protocol/ui/UIFinish.h"
#include "tarn/protocol/ui/UIBase.h"

namespace Brisa::Protocol::UI {

/// Asks what the instrument's display offers, takes it over, puts text and
/// progress on it and hands it back. One request with an answer is awaited
/// at a time, under the time-out its owner gives; answers go to the
/// IUIFinish.
///
/// Every operation returns kSent (0) when the message went to the port,
/// kBusy (2) when the client is not Idle, and kNotAvailable (3) when the
/// instrument reported no display entries (ShowText, ShowProgress), when
/// SendProgress names an index outside the reported table, when the client
/// has no port, or when the message does not fit the send buffer (nothing
/// is sent then, and nothing awaited). A client that timed out stays Failed.
///
/// An answer that the state does not await is ignored and leaves the
/// time-out of the request that is waiting running.
class CUIProtocol : public Tarn::Protocol::UI::CUIBase, public Brisa::Port::CTimeoutHandler {
public:
    enum State { Idle = 1, WaitInfo = 2, WaitBegin = 3, WaitEnd = 4, Failed = 5 };
    enum Result { kSent = 0, kBusy = 2, kNotAvailable = 3 };

    static constexpr uint32_t kBufferSize = 4096;

    /// Registers with `port` (type 6). Without a port nothing is registered
    /// and every operation returns kNotAvailable. Each awaited answer may
    /// take `timeoutMs`. Messages are encoded into a send buffer of
    /// `bufferSize` bytes.
    CUIProtocol(Tarn::Port::CPortBase* port, IUIFinish* finish, int timeoutMs,
                uint32_t bufferSize = kBufferSize);
    ~CUIProtocol() override;

    int QueryInfo();
    int Begin();
    int End();
    /// Sends the first 33 characters of `text` (non-ASCII characters are
    /// replaced) for display part `index`; no answer is awaited.
    int SendText(const wxString& text, int index);
    /// Sends `value` for display part `index` (0..7); no answer is awaited.
    int SendProgress(int value, int index);
    int ShowText(const wxString& text);
    int ShowProgress(int value);

    /// Called once when an awaited answer did not come in time, after the
    /// client became Failed. IUIFinish hears nothing of a time-out, so an
    /// owner that waits for an answer learns of it here.
    void SetTimeoutNotice(std::function<void()> notice) { m_timeoutNotice = std::move(notice); }

    int GetState() const { return m_state; }
    int GetInfoCount() const { return m_infoCount; }

    void OnError(const unsigned& code) override;
    void OnTimeout() override;

    void OnReqProgress(const Tarn::Protocol::UI::CReqProgress&) override {}
    void OnReqText(const Tarn::Protocol::UI::CReqText&) override {}
    void OnQryInfo(const Tarn::Protocol::UI::CQryInfo&) override {}
    void OnReqEnd(const Tarn::Protocol::UI::CReqEnd&) override {}
    void OnReqBegin(const Tarn::Protocol::UI::CReqBegin&) override {}
    void OnRpyInfo(const Tarn::Protocol::UI::CRpyInfo& msg) override;
    void OnAckEnd(const Tarn::Protocol::UI::CAckEnd& msg) override;
    void OnAckBegin(const Tarn::Protocol::UI::CAckBegin& msg) override;

private:
    /// Encodes `msg` into the send buffer and hands it to the port; false
    /// when it does not fit, and nothing is sent.
    bool Put(Tarn::Port::CMsgBase& msg) { return EncodeAndSend(msg, m_buffer.get(), m_bufferSize); }
    /// Sends a request with an answer: enters `next`, arms the time-out.
    template <class M>
    int Request(State next);

    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_bufferSize;
    IUIFinish* m_finish;
    int m_timeoutMs;
    std::function<void()> m_timeoutNotice;
    Tarn::Port::CPortBase* m_registeredPort;
    int m_state = Idle;
    int m_infoCount = 0;
    Tarn::Protocol::UI::CUIInfoEntry m_info[Tarn::Protocol::UI::CRpyInfo::kMaxEntries];
};

}  // namespace Brisa::Protocol::UI
