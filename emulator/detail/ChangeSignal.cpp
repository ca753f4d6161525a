/*
 * Counts changes: Notify raises a generation under the lock and wakes every waiter, and WaitFor
 * checks its condition, unlocked, each time the generation moves past the one it saw.
 */
#include "emulator/detail/ChangeSignal.h"

namespace Emulator::Detail {

void CChangeSignal::Notify()
{
    {
        std::lock_guard lock(m_lock);
        ++m_generation;
    }
    m_changed.notify_all();
}

bool CChangeSignal::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_lock);
    for (;;) {
        // The generation is read before the check, so a change made while the condition runs ends
        // the wait at once instead of being missed.
        const uint64_t seen = m_generation;
        lock.unlock();
        if (condition())
            return true;
        lock.lock();
        if (!m_changed.wait_until(lock, deadline, [&] { return m_generation != seen; })) {
            lock.unlock();
            // When the deadline passes, the condition gets one last check.
            return condition();
        }
    }
}

}  // namespace Emulator::Detail
