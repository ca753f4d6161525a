#pragma once
// Events through which a stream hands what it receives to the GUI thread.
// Neither is a command event, so neither travels up to parent windows.

#include <chrono>
#include <cstdint>
#include <memory>

#include <wx/event.h>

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
    std::chrono::steady_clock::time_point m_arrival;
    int32_t m_length;
    std::unique_ptr<uint8_t[]> m_data;
};

/// Event types, each taken once at program start.
wxDECLARE_EVENT(EVT_MIDI_MSG, CEventMsg);
wxDECLARE_EVENT(EVT_MIDI_SYSEX, CEventSysEx);

/// Handler signatures for event-table entries.
using CEventMsgFunction = void (wxEvtHandler::*)(CEventMsg&);
using CEventSysExFunction = void (wxEvtHandler::*)(CEventSysEx&);

}  // namespace Brisa::MIDI
