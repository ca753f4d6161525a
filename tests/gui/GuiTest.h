#pragma once
// In-process GUI tests: one wx application per test process under a private
// X server (run_gui.sh), private settings so the user's stay untouched, a
// loop to pump, a driver for modal dialogs and screenshots.

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>

namespace GuiTest {

using namespace std::chrono_literals;

/// The test main creates this application object; a test binary may
/// replace it by defining MakeApp (see GuiTestMain.cpp).
wxApp* MakeApp();

/// Dispatches GUI events, timers, pending and idle events until `done()`
/// or the deadline; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = 10s);
void PumpFor(std::chrono::milliseconds period);
/// Dispatches until a one-shot timer of `period`, started now, has fired:
/// every timer that falls due before it has fired too.
void PumpPast(std::chrono::milliseconds period);

/// Whether the settings written so far are in this process's private
/// store where the toolkit keeps them: ~/.config/Kettlor OS Update.conf of
/// its own home on Linux, its own registry key on Windows (once flushed).
bool SettingsStored();

/// Everything the toolkit logged (warnings and errors show a box in a GUI
/// program; here they are kept) and every failed toolkit assertion.
std::vector<std::string> TakeLog();

/// Saves a picture of `window` as <build>/tests/gui/screenshots/<name>.png;
/// returns the path, or empty when it could not be taken.
std::string Screenshot(wxWindow* window, const std::string& name);

/// Drives modal dialogs: each dialog that is shown modally runs the next
/// queued step once it is up (from the dialog's own event loop). A dialog
/// with no step left is cancelled and counted as unexpected.
class CDialogDriver : public wxModalDialogHook {
public:
    using Step = std::function<void(wxDialog*)>;

    CDialogDriver();
    ~CDialogDriver() override;

    void Then(Step step) { m_steps.push_back(std::move(step)); }
    /// Answers the next dialog with `id` without showing it (message boxes).
    void Answer(int id, std::function<void(wxDialog*)> inspect = {});

    int Shown() const { return m_shown; }
    int Unexpected() const { return m_unexpected; }
    size_t Pending() const { return m_steps.size() + m_answers.size(); }
    /// When each dialog came up, in order.
    const std::vector<std::chrono::steady_clock::time_point>& ShownAt() const { return m_shownAt; }

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog*) override {}

private:
    struct CAnswer {
        int id;
        std::function<void(wxDialog*)> inspect;
    };
    std::deque<Step> m_steps;
    std::deque<CAnswer> m_answers;
    int m_shown = 0;
    int m_unexpected = 0;
    std::vector<std::chrono::steady_clock::time_point> m_shownAt;
};

/// Presses a dialog button the way a click does: its command event,
/// processed by the button and passed up to the dialog.
void Press(wxWindow* dialog, int id);

}  // namespace GuiTest
