// The relay's wake-up over a Win32 auto-reset event: SetEvent is also what
// winmm allows its callbacks to call.

#include "platform/midi/Wakeup.h"

#include "platform/midi/winmm/WinMM.h"

#include <system_error>

namespace Platform::MIDI::Detail {

struct CWakeup::CImpl {
    CImpl() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr))
    {
        if (!event)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
    }
    ~CImpl() { CloseHandle(event); }
    HANDLE event;
};

CWakeup::CWakeup() : m_impl(std::make_unique<CImpl>()) {}

CWakeup::~CWakeup() = default;

void CWakeup::Signal() noexcept { SetEvent(m_impl->event); }

void CWakeup::Wait() noexcept { WaitForSingleObject(m_impl->event, INFINITE); }

}  // namespace Platform::MIDI::Detail
