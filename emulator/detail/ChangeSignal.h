#pragma once
// Waiting for a condition on the instrument's state, woken at each change.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace Emulator::Detail {

class CChangeSignal {
public:
    /// The state has changed; every waiter checks its condition again.
    void Notify();
    /// Waits until `condition` holds, checking it at the start and after each
    /// change; false when `timeout` ran out first. The condition runs
    /// without the signal's lock held.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    uint64_t m_generation = 0;
};

}  // namespace Emulator::Detail
