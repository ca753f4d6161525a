#pragma once
// The framing port over one MIDI stream, and the one-shot time-out of the
// protocols that wait for answers.

#include <chrono>
#include <cstdint>
#include <optional>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "brisa/midi/Events.h"
#include "brisa/midi/Stream.h"
#include "brisa/port/Failure.h"
#include "tarn/port/Port.h"

namespace Brisa::Port {

/// Hears, on the GUI thread, that the port's MIDI devices failed it.
class IPortFailure {
public:
    /// A message the MIDI system refused, a port that went away, or one
    /// that would not open.
    virtual void OnPortFailure(const CFailure& failure) = 0;

protected:
    ~IPortFailure() = default;
};

/// Frames out through a CStream; received SysEx events in through the event
/// table, checked and dispatched on the GUI thread. The stream is not owned.
class CPortMIDI : public wxEvtHandler, public Tarn::Port::CPortMIDIBase {
public:
    CPortMIDI();
    ~CPortMIDI() override;

    /// Who hears of the failures of the attached stream; null: nobody.
    void SetFailureListener(IPortFailure* listener) { m_failureListener = listener; }
    IPortFailure* GetFailureListener() const { return m_failureListener; }

    /// Attaches the stream used for output; returns it.
    virtual Brisa::MIDI::CStream* SetStream(Brisa::MIDI::CStream* stream);
    Brisa::MIDI::CStream* GetStream() const { return m_stream; }
    /// The attached stream's first failure (a device that would not open,
    /// went away, refused a message); null while it has none.
    const CFailure* GetStreamFailure() const { return m_streamFailure ? &*m_streamFailure : nullptr; }

    /// Sends the frame and waits until it has been played out (or the
    /// stream's send time-out ran out).
    void SendWait(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream) override;
    /// Hands a copy of the frame (the stream's first GetPos()/8 bytes) to
    /// the stream and returns -1 at once. Without a stream or its output,
    /// or for a stream whose encoding failed, nothing is sent.
    int Send(Tarn::Port::CProtocolBase* protocol, Tarn::Port::CBitStream& stream) override;
    /// As Send; true when the stream's output took the frame (the MIDI
    /// system may still refuse it, which comes as a failure).
    bool Post(Tarn::Port::CBitStream& stream);
    void Control(int, int) override {}
    int Query(int, int) override { return -1; }
    void Flush() override {}
    int GetMaxMsgSize() override { return 1024; }
    const char* GetPortErrorText(const unsigned& code) override;

    /// Frames that have arrived until now are dropped when their events are
    /// delivered: after the far end restarted, what it said before answers
    /// nothing asked since.
    void DropArrivedSoFar() { m_dropUntil = std::chrono::steady_clock::now(); }

protected:
    /// Checks one received buffer as a frame and dispatches it; errors are
    /// dropped, and buffers the device flagged invalid are checked alike.
    /// Once the attached stream failed nothing is dispatched until another
    /// is attached: the exchange it served has ended, and late answers to it
    /// would only be taken for new ones. For that reason too, what a stream
    /// no longer attached received is dropped.
    void OnSysEx(Brisa::MIDI::CEventSysEx& event);
    /// A frame that DropArrivedSoFar left out; it goes no further.
    virtual void OnDropped(const uint8_t*, uint32_t) {}
    /// A failure of the attached stream: the listener hears what failed.
    virtual void OnStreamFailure(const Brisa::MIDI::CEventMIDIFailure& event);

    Brisa::MIDI::CStream* m_stream = nullptr;

private:
    std::chrono::steady_clock::time_point m_dropUntil{};
    // Failures of a stream attached before the current one are over.
    void OnFailure(Brisa::MIDI::CEventMIDIFailure& event);

    IPortFailure* m_failureListener = nullptr;
    // The attached stream's first failure.
    std::optional<CFailure> m_streamFailure;

    wxDECLARE_EVENT_TABLE();
};

/// A one-shot timer whose expiry calls OnTimeout on the GUI thread.
class CTimeoutHandler : public wxTimer {
public:
    void Notify() override { OnTimeout(); }
    virtual void OnTimeout() = 0;

    /// Starts (or restarts) the one-shot period; returns whether it started.
    bool StartTimeout(int milliseconds) { return Start(milliseconds, wxTIMER_ONE_SHOT); }
    void StopTimeout()
    {
        if (IsRunning())
            Stop();
    }
};

}  // namespace Brisa::Port
