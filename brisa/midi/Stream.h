#pragma once
// The MIDI stream: one input and one output device found by product name,
// a ring of SysEx input buffers kept queued, SysEx output, and everything
// received handed to the GUI thread as events.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <wx/event.h>

#include "brisa/midi/Buffers.h"
#include "brisa/midi/Device.h"
#include "brisa/midi/Events.h"
#include "brisa/midi/Settings.h"

namespace Brisa::MIDI {

/// Where the events of a stream built without a handler go. wxBase has no
/// windows, so the GUI part of the program installs a lookup of the
/// application's top window; without one (or without a top window) such a
/// stream's events are dropped.
using HandlerLookup = wxEvtHandler* (*)();
void SetDefaultHandlerLookup(HandlerLookup lookup);

/// The period the tool asks of an audio graph that carries its MIDI
/// (Platform::MIDI::AskForPeriod): a block of an update waits for a cycle
/// on its way out and on its answer's way back, so the graph's period sets
/// the update's pace. 256 frames is what studios run JACK with for playing.
inline constexpr unsigned kGraphPeriodFrames = 256;

/// Streams are built, used and deleted on the GUI thread. Device
/// notifications arrive on the service's threads; a completed input buffer
/// is copied into a CEventSysEx (short messages into a CEventMsg), queued to
/// the handler with wxEvtHandler::AddPendingEvent and replaced at once. A
/// message the MIDI system refuses, at once or once it tried to send it, and
/// a device that goes away reach the handler the same way, as a
/// CEventMIDIFailure.
class CStream final : public IMIDIIn, public IMIDIOut {
public:
    static constexpr int kRingSize = 10;
    static constexpr uint32_t kInputBufferSize = 2048;
    /// How long SendSysEx waits for the device to play a message out.
    static constexpr std::chrono::milliseconds kSendTimeout{5000};

    /// Opens the devices named in `ports` (an empty or unknown name, or a
    /// device that will not open, leaves that direction absent) and starts
    /// input. Events carry `id` and go to `handler`, or, when it is null, to
    /// the default handler (SetDefaultHandlerLookup). A device that is there
    /// but will not open (another program holds it) is told to the handler
    /// as a CEventMIDIFailure of kind OpenFailed, the input's first.
    CStream(const CMIDISettings& ports, wxEvtHandler* handler, int id);
    /// Resets and closes both devices; completions during the reset post
    /// nothing, and every input and posted output buffer is released.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    /// Sends a copy of `msg` and returns at once. Nothing is sent when no
    /// output device is open or `msg` holds no bytes. A refusal comes to the
    /// handler as an event.
    void PostSysEx(const CSysExData& msg);

    /// Sends `msg` from its own bytes and waits until the device has played
    /// it out, at most `timeout`. Returns true when it was played out; false
    /// when nothing was sent (no output device, no bytes, the device refused
    /// it) or the wait ran out. After a time-out the output is reset, which
    /// also ends the messages posted before it.
    bool SendSysEx(const CSysExData& msg, std::chrono::milliseconds timeout = kSendTimeout);

    bool HasInput() const { return m_in != nullptr; }
    bool HasOutput() const { return m_out != nullptr; }
    wxEvtHandler* GetHandler() const { return m_handler; }
    /// Tells this stream's events from those of any other stream of the run.
    uint64_t GetSerial() const { return m_serial; }
    int GetId() const { return m_id; }
    /// The device names the stream was opened with, as its owner gave them.
    wxString GetInName() const { return wxString::FromUTF8(m_inName); }
    wxString GetOutName() const { return wxString::FromUTF8(m_outName); }
    /// When a device of the stream was first known to have gone away (it
    /// said so, or a message to it was refused as to a device that went);
    /// none while both are there. Set on the device's thread, before the failure
    /// event is posted, so it holds even while that event waits in the
    /// queue.
    std::optional<std::chrono::steady_clock::time_point> GoneAt() const;

    /// Ring slot of the buffer that completes next.
    int32_t GetRingIndex() const { return m_ringIndex.load(std::memory_order_acquire); }
    /// Ring buffers the input device holds queued now. Meaningful only while
    /// input is quiet.
    int QueuedInputBuffers() const;

private:
    // IMIDIIn
    void OnOpen() override {}
    void OnClose() override {}
    void OnData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) override;
    void OnMoreData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) override;
    void OnError(uint8_t, uint8_t, uint8_t, uint32_t) override {}
    void OnLongData(Platform::MIDI::Header* header, uint32_t time) override;
    void OnLongError(Platform::MIDI::Header* header, uint32_t time) override;
    void OnInputGone() override;

    // IMIDIOut (OnOpen and OnClose are shared with the input side)
    void OnDone(Platform::MIDI::Header* header, Platform::MIDI::Result result) override;
    void OnPositionCB(Platform::MIDI::Header*, uint32_t) override {}
    void OnOutputGone() override;

    void OnLong(Platform::MIDI::Header* header, bool valid);
    void RequeueInputBuffer(Platform::MIDI::Header* completed);
    void QueueNewBuffer(int slot);
    void Post(wxEvent& event);
    /// Tells the handler that the output refused `bytes` with `result`.
    void PostRefused(const uint8_t* bytes, uint32_t length, Platform::MIDI::Result result);
    /// Tells the handler that the device named `device` went away.
    void PostGone(const std::string& device);
    /// Notes the first sign that a device went (GoneAt).
    void MarkGone();
    /// Tells the handler that the device named `device` would not open.
    void PostOpenFailed(const std::string& device, Platform::MIDI::Result result, const std::string& reason);
    void Shutdown();

    std::unique_ptr<CMIDIIn> m_in;
    std::unique_ptr<CMIDIOut> m_out;
    CMIDIBuffer* m_ring[kRingSize] = {};
    std::atomic<int32_t> m_ringIndex{0};
    wxEvtHandler* m_handler;
    int m_id;
    const uint64_t m_serial;
    // The devices' names as UTF-8, read on the devices' threads.
    std::string m_inName;
    std::string m_outName;
    std::atomic<bool> m_closing{false};
    // steady_clock ticks of the first sign that a device went; 0: none.
    std::atomic<int64_t> m_goneAt{0};
    // SysEx completions running now; destruction waits for them to leave
    // before it resets input, so none can queue a buffer behind the reset.
    std::atomic<int> m_inCompletions{0};
    // Set by OnDone for the header SendSysEx waits on, after its result.
    std::atomic<bool> m_sendDone{false};
    std::atomic<Platform::MIDI::Result> m_sendResult{Platform::MIDI::kNoError};
};

}  // namespace Brisa::MIDI
