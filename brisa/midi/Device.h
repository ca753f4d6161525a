#pragma once
// MIDI input and output devices of the platform service: notification
// receivers, the owners of open device handles, and lookup by product name.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include <wx/string.h>

#include "platform/midi/MidiService.h"

namespace Brisa::MIDI {

/// Receiver of an input device's notifications, called on the device's
/// notification thread (or on the caller's thread during open, reset, close).
class IMIDIIn {
public:
    virtual void OnOpen() = 0;
    virtual void OnClose() = 0;
    /// A short message; `time` is ms since input start.
    virtual void OnData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) = 0;
    /// A short message while the receiver lags behind.
    virtual void OnMoreData(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) = 0;
    /// An invalid short message.
    virtual void OnError(uint8_t status, uint8_t data1, uint8_t data2, uint32_t time) = 0;
    /// A queued SysEx buffer was completed (message end or buffer full).
    virtual void OnLongData(Platform::MIDI::Header* header, uint32_t time) = 0;
    /// A queued buffer came back holding an invalid or incomplete SysEx message.
    virtual void OnLongError(Platform::MIDI::Header* header, uint32_t time) = 0;
    /// The device went away while open (its cable was pulled, its program
    /// ended): nothing arrives any more; it still wants its reset and close.
    virtual void OnInputGone() = 0;

protected:
    ~IMIDIIn() = default;
};

/// Receiver of an output device's notifications.
class IMIDIOut {
public:
    virtual void OnClose() = 0;
    /// A sent buffer is the sender's again: `result` is kNoError once it was
    /// played out, else why it may not have left (the MIDI system refused
    /// it, the device went away).
    virtual void OnDone(Platform::MIDI::Header* header, Platform::MIDI::Result result) = 0;
    virtual void OnOpen() = 0;
    virtual void OnPositionCB(Platform::MIDI::Header* header, uint32_t reserved) = 0;
    /// The device went away while open: every message from now on comes
    /// back refused; it still wants its reset and close.
    virtual void OnOutputGone() = 0;

protected:
    ~IMIDIOut() = default;
};

/// Notification entries given to the service; `context` is the IMIDIIn* or
/// IMIDIOut* the device was opened with. Unknown codes are ignored.
void MIDIInCallback(Platform::MIDI::InDevice* device, Platform::MIDI::InMsg msg, void* context, uintptr_t p1,
                    uintptr_t p2);
void MIDIOutCallback(Platform::MIDI::OutDevice* device, Platform::MIDI::OutMsg msg, void* context,
                     uintptr_t p1, uintptr_t p2);

class CMIDIIn;
class CMIDIOut;

/// A failed platform MIDI call on a CMIDIIn or CMIDIOut.
template <class Device>
class XMMBase {
public:
    explicit XMMBase(Platform::MIDI::Result result) : m_result(result) {}

    Platform::MIDI::Result GetResult() const { return m_result; }

    /// Fills `text` with the platform's text of the code ("Unknown error"
    /// when it has none); returns the lookup's own result (0 on success).
    Platform::MIDI::Result GetErrorText(std::string& text) const
    {
        static_assert(std::is_same_v<Device, CMIDIIn> || std::is_same_v<Device, CMIDIOut>);
        char buffer[256] = {};
        Platform::MIDI::Result r;
        if constexpr (std::is_same_v<Device, CMIDIIn>)
            r = Platform::MIDI::InGetErrorText(m_result, buffer, sizeof buffer);
        else
            r = Platform::MIDI::OutGetErrorText(m_result, buffer, sizeof buffer);
        buffer[sizeof buffer - 1] = '\0';
        text = r == Platform::MIDI::kNoError ? buffer : "Unknown error";
        return r;
    }

private:
    Platform::MIDI::Result m_result;
};

/// An open input device: the constructor opens, the destructor closes.
/// Close only after the device was reset and its buffers taken back.
class CMIDIIn {
public:
    /// Opens device `index` without notifications; throws XMMBase<CMIDIIn>.
    explicit CMIDIIn(unsigned index);
    /// Opens device `index` with notifications to `receiver`; throws XMMBase<CMIDIIn>.
    CMIDIIn(unsigned index, IMIDIIn* receiver);
    ~CMIDIIn();
    CMIDIIn(const CMIDIIn&) = delete;
    CMIDIIn& operator=(const CMIDIIn&) = delete;

    Platform::MIDI::InDevice* GetHandle() const { return m_handle; }

private:
    Platform::MIDI::InDevice* m_handle = nullptr;
};

/// An open output device: the constructor opens, the destructor closes.
class CMIDIOut {
public:
    /// Opens device `index` without notifications; throws XMMBase<CMIDIOut>.
    explicit CMIDIOut(unsigned index);
    /// Opens device `index` with notifications to `receiver`; throws XMMBase<CMIDIOut>.
    CMIDIOut(unsigned index, IMIDIOut* receiver);
    ~CMIDIOut();
    CMIDIOut(const CMIDIOut&) = delete;
    CMIDIOut& operator=(const CMIDIOut&) = delete;

    Platform::MIDI::OutDevice* GetHandle() const { return m_handle; }

private:
    Platform::MIDI::OutDevice* m_handle = nullptr;
};

/// Index of the first device whose product name equals `name` byte for
/// byte (case-sensitive), or -1; an empty name names no device.
int32_t FindMIDIInDevice(const wxString& name);
int32_t FindMIDIOutDevice(const wxString& name);

/// Opens the device named `name`, with notifications to `receiver` (none
/// when null). Nothing when no device has that name or the open fails; no
/// message is shown. A failed open's result goes to `*failure` when given
/// (left alone otherwise).
std::unique_ptr<CMIDIIn> OpenMIDIIn(const wxString& name, IMIDIIn* receiver,
                                    Platform::MIDI::Result* failure = nullptr);
std::unique_ptr<CMIDIOut> OpenMIDIOut(const wxString& name, IMIDIOut* receiver,
                                      Platform::MIDI::Result* failure = nullptr);

}  // namespace Brisa::MIDI
