#pragma once
// Showing that a timer did not fire, or did not fire again, without
// guessing how long to sleep.

#include <chrono>

#include <wx/timer.h>

namespace TestSupport {

/// A one-shot timer that only notes that it fired. The event loop hands out
/// timer events in the order they fall due, so once a sentinel started after
/// another timer, with a longer period, has fired, that other timer has had
/// its chance as well.
class CSentinelTimer final : public wxTimer {
public:
    explicit CSentinelTimer(std::chrono::milliseconds period) { StartOnce(static_cast<int>(period.count())); }
    void Notify() override { m_fired = true; }
    bool Fired() const { return m_fired; }

private:
    bool m_fired = false;
};

}  // namespace TestSupport
