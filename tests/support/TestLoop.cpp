/*
 * Keeps one wx initialisation and one active console event loop for the whole process, created by
 * the first call to any function here. Each pump round handles pending events, waits on the loop,
 * then handles pending events again. The waiting helpers repeat short rounds and throw once a
 * generous deadline passes.
 */
#include "tests/support/TestLoop.h"

#include <memory>
#include <stdexcept>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "tests/support/SentinelTimer.h"

namespace TestLoop {

namespace {

struct State {
    wxInitializer init;
    std::unique_ptr<wxEventLoop> loop;
    std::unique_ptr<wxEventLoopActivator> active;

    State()
    {
        if (!init.IsOk())
            throw std::runtime_error("wxWidgets failed to initialise");
        loop = std::make_unique<wxEventLoop>();
        active = std::make_unique<wxEventLoopActivator>(loop.get());
    }
    // The activator is released before the loop it refers to.
    ~State()
    {
        active.reset();
        loop.reset();
    }
};

State& Get()
{
    // Built on first use and destroyed at process exit.
    static State state;
    return state;
}

}  // namespace

void Init() { Get(); }

void PumpOnce(std::chrono::milliseconds wait)
{
    State& s = Get();
    // Events queued by handlers during the wait are handled in the same round. Without an app
    // object, this step is skipped.
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
    s.loop->DispatchTimeout(static_cast<unsigned long>(wait.count()));
    if (wxTheApp)
        wxTheApp->ProcessPendingEvents();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        PumpOnce(5ms);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds period)
{
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end)
        PumpOnce(5ms);
}

void PumpPast(std::chrono::milliseconds period)
{
    TestSupport::CSentinelTimer sentinel(period);
    // The extra 30 s only bounds a stuck loop.
    if (!PumpUntil([&] { return sentinel.Fired(); }, period + 30s))
        throw std::runtime_error("a timer did not fire within 30 s of its time");
}

void PumpUntilHandled(wxEvtHandler& handler)
{
    // Queued behind everything the handler has pending.
    bool reached = false;
    handler.CallAfter([&reached] { reached = true; });
    if (!PumpUntil([&] { return reached; }, 30s))
        throw std::runtime_error("the handler's queue did not drain within 30 s");
}

}  // namespace TestLoop
