#pragma once
// Shared pieces of the stream and port tests: an event recorder and a
// thread-safe log of what virtual output devices received.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>

#include "brisa/midi/Events.h"
#include "brisa/midi/Settings.h"
#include "platform/midi/VirtualBus.h"

namespace MidiTest {

using Bytes = std::vector<uint8_t>;

/// How the text of a device that another program holds ends: with the
/// MIDI system's own words for it where the system words its codes itself
/// (winmm's), else with its full stop.
inline std::string InUseEnd()
{
#ifdef _WIN32
    char words[256] = {};
    Platform::MIDI::OutGetErrorText(Platform::MIDI::kAllocated, words, sizeof words);
    return std::string(": ") + words;
#else
    return ".";
#endif
}

/// A SysEx message of `length` bytes: F0, a counting body below 0x80, F7.
inline Bytes SysEx(size_t length, uint8_t seed = 0)
{
    Bytes b(length);
    for (size_t i = 0; i < length; ++i)
        b[i] = static_cast<uint8_t>((i + seed) & 0x7F);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return b;
}

/// The ports of a stream: input and output device by product name; empty
/// leaves that direction off.
inline Brisa::MIDI::CMIDISettings Ports(const wxString& in, const wxString& out)
{
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = in;
    ports.m_outName = out;
    return ports;
}

/// Records every stream event it is sent, on the thread that dispatches it.
class CRecorder : public wxEvtHandler {
public:
    struct SysExEvent {
        Bytes bytes;
        bool valid;
        int id;
        std::thread::id thread;
    };
    struct ShortEvent {
        std::array<uint8_t, 3> bytes;
        int id;
    };

    struct FailureEvent {
        Brisa::MIDI::CEventMIDIFailure::EKind kind;
        std::string device;
        Platform::MIDI::Result result;
        std::string reason;
        Bytes bytes;
        int id;
    };

    CRecorder()
    {
        Bind(Brisa::MIDI::EVT_MIDI_SYSEX, &CRecorder::OnSysEx, this);
        Bind(Brisa::MIDI::EVT_MIDI_MSG, &CRecorder::OnMsg, this);
        Bind(Brisa::MIDI::EVT_MIDI_FAILURE, &CRecorder::OnFailure, this);
    }

    std::vector<SysExEvent> sysex;
    std::vector<ShortEvent> shorts;
    std::vector<FailureEvent> failures;

private:
    void OnFailure(Brisa::MIDI::CEventMIDIFailure& e)
    {
        failures.push_back({e.GetKind(), e.GetDevice().utf8_string(), e.GetResult(),
                            e.GetReason().utf8_string(), e.GetBytes(), e.GetId()});
    }
    void OnSysEx(Brisa::MIDI::CEventSysEx& e)
    {
        int32_t length = 0;
        const uint8_t* data = e.GetData(&length);
        sysex.push_back({Bytes(data, data + length), e.IsValid(), e.GetId(), std::this_thread::get_id()});
    }
    void OnMsg(Brisa::MIDI::CEventMsg& e)
    {
        shorts.push_back({{e.GetStatus(), e.GetData1(), e.GetData2()}, e.GetId()});
    }
};

/// What a virtual output device was sent, in order; filled on its thread.
class CSinkLog {
public:
    Platform::MIDI::Virtual::Sink AsSink()
    {
        return [this](const uint8_t* bytes, size_t length) {
            std::lock_guard lock(m_lock);
            m_messages.emplace_back(bytes, bytes + length);
        };
    }
    std::vector<Bytes> Messages()
    {
        std::lock_guard lock(m_lock);
        return m_messages;
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_messages.size();
    }

private:
    std::mutex m_lock;
    std::vector<Bytes> m_messages;
};

}  // namespace MidiTest
