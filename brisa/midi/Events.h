#pragma once
// Events through which a stream hands what it receives to the GUI thread.
// Neither is a command event, so neither travels up to parent windows.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "platform/midi/MidiService.h"

namespace Brisa::MIDI {

/// One short (channel) message.
class CEventMsg : public wxEvent {
public:
    CEventMsg(uint8_t status, uint8_t data1, uint8_t data2);

    wxEvent* Clone() const override { return new CEventMsg(*this); }

    uint8_t GetStatus() const { return m_status; }
    uint8_t GetData1() const { return m_data1; }
    uint8_t GetData2() const { return m_data2; }

private:
    uint8_t m_status;
    uint8_t m_data1;
    uint8_t m_data2;
};

/// One completed SysEx input buffer, as a private copy of its bytes. A
/// message longer than one buffer arrives as several events.
class CEventSysEx : public wxEvent {
public:
    /// Copies `length` bytes; `valid` is false for a buffer the device
    /// returned holding an invalid or incomplete message.
    CEventSysEx(const uint8_t* bytes, int32_t length, bool valid);
    CEventSysEx(const CEventSysEx& other);
    CEventSysEx& operator=(const CEventSysEx&) = delete;
    ~CEventSysEx() override;

    wxEvent* Clone() const override { return new CEventSysEx(*this); }

    bool IsValid() const { return m_valid; }
    /// The serial of the stream that received the bytes (CStream::GetSerial);
    /// 0 when no stream made the event.
    uint64_t GetSource() const { return m_source; }
    void SetSource(uint64_t serial) { m_source = serial; }
    /// When the event was built, that is when its bytes had all arrived.
    std::chrono::steady_clock::time_point GetArrival() const { return m_arrival; }
    int32_t GetLength() const { return m_length; }
    /// The bytes; stores their count in `*length` when given.
    const uint8_t* GetData(int32_t* length = nullptr) const
    {
        if (length)
            *length = m_length;
        return m_data.get();
    }

private:
    bool m_valid;
    uint64_t m_source = 0;
    std::chrono::steady_clock::time_point m_arrival;
    int32_t m_length;
    std::unique_ptr<uint8_t[]> m_data;
};

class CStream;

/// A failure of a stream's device: a message the MIDI system refused (with
/// a copy of it), a device that went away, or one that would not open.
class CEventMIDIFailure : public wxEvent {
public:
    enum class EKind { Refused, Gone, OpenFailed };

    /// `device` is the product name of the device; `result` the MIDI
    /// system's code (kGone for a device that went), `reason` its words;
    /// `bytes` (a copy is kept) the refused message.
    CEventMIDIFailure(const CStream* stream, EKind kind, const wxString& device,
                      Platform::MIDI::Result result, const wxString& reason, const uint8_t* bytes = nullptr,
                      int32_t length = 0);

    wxEvent* Clone() const override { return new CEventMIDIFailure(*this); }

    /// The stream that failed; never used.
    const CStream* GetStream() const { return m_stream; }
    /// The serial of the stream that failed: what tells it from a later
    /// stream that took its memory.
    uint64_t GetSource() const { return m_source; }
    EKind GetKind() const { return m_kind; }
    const wxString& GetDevice() const { return m_device; }
    Platform::MIDI::Result GetResult() const { return m_result; }
    const wxString& GetReason() const { return m_reason; }
    const std::vector<uint8_t>& GetBytes() const { return m_bytes; }

private:
    const CStream* m_stream;
    uint64_t m_source;
    EKind m_kind;
    wxString m_device;
    Platform::MIDI::Result m_result;
    wxString m_reason;
    std::vector<uint8_t> m_bytes;
};

/// Event types, each taken once at program start.
wxDECLARE_EVENT(EVT_MIDI_MSG, CEventMsg);
wxDECLARE_EVENT(EVT_MIDI_SYSEX, CEventSysEx);
wxDECLARE_EVENT(EVT_MIDI_FAILURE, CEventMIDIFailure);

/// Handler signatures for event-table entries.
using CEventMsgFunction = void (wxEvtHandler::*)(CEventMsg&);
using CEventSysExFunction = void (wxEvtHandler::*)(CEventSysEx&);
using CEventMIDIFailureFunction = void (wxEvtHandler::*)(CEventMIDIFailure&);

}  // namespace Brisa::MIDI
