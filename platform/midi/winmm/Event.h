#pragma once
// A Win32 event: what winmm lets its callbacks signal. Internal to
// platform/midi.

#include "platform/midi/winmm/WinMM.h"

#include <system_error>

namespace Platform::MIDI::Detail::WinMM {

/// An auto-reset event: a wait takes the signal it ends with.
class CEvent {
public:
    CEvent() : m_handle(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        if (!m_handle)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
    }
    ~CEvent() { CloseHandle(m_handle); }
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set() noexcept { SetEvent(m_handle); }
    void Clear() noexcept { ResetEvent(m_handle); }
    /// Whether it was set within `milliseconds` (INFINITE: until it is).
    bool Wait(DWORD milliseconds) noexcept
    {
        return WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }

private:
    HANDLE m_handle;
};

}  // namespace Platform::MIDI::Detail::WinMM
