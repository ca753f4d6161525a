// The relay's wake-up over a Win32 event, which is also what winmm lets its
// callbacks signal.

#include "platform/midi/Wakeup.h"

#include "platform/midi/winmm/Event.h"

namespace Platform::MIDI::Detail {

struct CWakeup::CImpl {
    WinMM::CEvent event;
};

CWakeup::CWakeup() : m_impl(std::make_unique<CImpl>()) {}

CWakeup::~CWakeup() = default;

void CWakeup::Signal() noexcept { m_impl->event.Set(); }

void CWakeup::Wait() noexcept { m_impl->event.Wait(INFINITE); }

}  // namespace Platform::MIDI::Detail
