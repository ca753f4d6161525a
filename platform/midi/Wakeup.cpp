/*
 * Backs the wake-up call with a counting semaphore that starts at zero: Signal adds a count, and
 * Wait blocks until it can take one.
 */
#include "Wakeup.h"

#include <semaphore>

namespace Platform::MIDI::Detail {

struct CWakeup::CImpl {
    std::counting_semaphore<> calls{0};
};

CWakeup::CWakeup() : m_impl(std::make_unique<CImpl>()) {}

CWakeup::~CWakeup() = default;

void CWakeup::Signal() noexcept { m_impl->calls.release(); }

void CWakeup::Wait() noexcept { m_impl->calls.acquire(); }

}  // namespace Platform::MIDI::Detail
