#pragma once
// The part of an open device that winmm calls back into, owned by the
// service's link. Internal to platform/midi.

#include "platform/midi/MidiService.h"

#include <utility>

namespace Platform::MIDI::Detail::WinMM {

/// Owns a device (with Close() -> Result) that goes when it closed cleanly
/// and is left behind when not: winmm may still use what the device gave
/// it, and call back into it.
template <class Device>
class CHeldDevice {
public:
    template <class... Args>
    explicit CHeldDevice(Args&&... args) : m_device(new Device(std::forward<Args>(args)...))
    {}
    ~CHeldDevice() { Close(); }
    CHeldDevice(const CHeldDevice&) = delete;
    CHeldDevice& operator=(const CHeldDevice&) = delete;

    Device* operator->() const { return m_device; }

    Result Close()
    {
        if (!m_device)
            return kNoError;
        const Result result = m_device->Close();
        if (result == kNoError)
            delete m_device;
        m_device = nullptr;  // else left behind on purpose
        return result;
    }

private:
    Device* m_device;
};

}  // namespace Platform::MIDI::Detail::WinMM
