/*
 * Builds the MIDI events and gives the SysEx and failure events their own copies of the bytes, so
 * they can outlive the buffer they came from.
 */
#include "brisa/midi/Events.h"

#include <cstring>

#include "brisa/midi/Stream.h"

namespace Brisa::MIDI {

wxDEFINE_EVENT(EVT_MIDI_MSG, CEventMsg);
wxDEFINE_EVENT(EVT_MIDI_SYSEX, CEventSysEx);
wxDEFINE_EVENT(EVT_MIDI_FAILURE, CEventMIDIFailure);

CEventMsg::CEventMsg(uint8_t status, uint8_t data1, uint8_t data2)
    : wxEvent(0, EVT_MIDI_MSG), m_status(status), m_data1(data1), m_data2(data2)
{}

namespace {

std::unique_ptr<uint8_t[]> Copy(const uint8_t* bytes, int32_t length)
{
    // A null pointer or a length of zero or less yields no buffer; for example, a length of -3
    // leaves m_data null.
    if (length <= 0 || !bytes)
        return nullptr;
    // Uninitialised storage is enough here because memcpy overwrites every byte.
    auto copy = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(copy.get(), bytes, static_cast<size_t>(length));
    return copy;
}

}  // namespace

CEventSysEx::CEventSysEx(const uint8_t* bytes, int32_t length, bool valid)
    : wxEvent(0, EVT_MIDI_SYSEX), m_valid(valid), m_arrival(std::chrono::steady_clock::now()),
      m_data(Copy(bytes, length))
{
    // The length follows the copy, so an event without bytes reports 0 while GetData returns null.
    m_length = m_data ? length : 0;
}

// Clone goes through here, so each copy owns its own bytes and keeps the original arrival time and
// source.
CEventSysEx::CEventSysEx(const CEventSysEx& other)
    : wxEvent(other), m_valid(other.m_valid), m_source(other.m_source), m_arrival(other.m_arrival),
      m_length(other.m_length), m_data(Copy(other.m_data.get(), other.m_length))
{}

CEventSysEx::~CEventSysEx() = default;

CEventMIDIFailure::CEventMIDIFailure(const CStream* stream, EKind kind, const wxString& device,
                                     Platform::MIDI::Result result, const wxString& reason,
                                     const uint8_t* bytes, int32_t length)
    : wxEvent(0, EVT_MIDI_FAILURE), m_stream(stream), m_source(stream ? stream->GetSerial() : 0),
      m_kind(kind), m_device(device), m_result(result), m_reason(reason),
      m_bytes(bytes && length > 0 ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>{})
{}

}  // namespace Brisa::MIDI
