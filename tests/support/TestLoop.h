#pragma once
// A console event loop for tests of wxBase code: wx is initialised once per
// process and one loop stays active on the main thread; tests pump it until
// a condition holds or a deadline passes.

#include <chrono>
#include <functional>

class wxEvtHandler;

namespace TestLoop {

using namespace std::chrono_literals;

/// Initialises wxBase and activates the loop (idempotent; main thread).
void Init();

/// Dispatches events, timers and queued pending events until `done()` or
/// the deadline; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 5000ms);

/// Dispatches for the whole period.
void PumpFor(std::chrono::milliseconds period);

/// Dispatches until a one-shot timer of `period`, started now, has fired:
/// every timer that falls due before it has fired too. Shows that a time-out
/// did not go off (again) without a guessed sleep.
void PumpPast(std::chrono::milliseconds period);

/// Dispatches until every event queued to `handler` before the call has
/// been handled: what a device delivered before, its events included.
void PumpUntilHandled(wxEvtHandler& handler);

/// One round: pending events, then at most `wait` for loop sources.
void PumpOnce(std::chrono::milliseconds wait);

}  // namespace TestLoop
