#pragma once
// Wakes a thread from one that must not wait. Internal to platform/midi.

#include <memory>

namespace Platform::MIDI::Detail {

/// A wake-up call for one waiting thread. Each system has its own file:
/// Wakeup.cpp over the standard library's semaphore (a futex on Linux, no
/// lock), winmm/Wakeup.cpp over a Win32 event, since the standard library
/// of mingw-w64 builds its semaphore on a mutex and a condition variable
/// whose notify can pass by a thread that is just going to sleep, which
/// then sleeps on with the call missed.
class CWakeup {
public:
    CWakeup();
    ~CWakeup();
    CWakeup(const CWakeup&) = delete;
    CWakeup& operator=(const CWakeup&) = delete;

    /// Any thread; takes no lock of ours and never waits.
    void Signal() noexcept;
    /// One thread: returns once a Signal has come since it last returned.
    /// Several signals may end one wait.
    void Wait() noexcept;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_impl;
};

}  // namespace Platform::MIDI::Detail
