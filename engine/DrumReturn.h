#pragma once
// Following the drum across a restart: a USB drum leaves the bus when it
// reboots and comes back, under its own names or under those of the program
// it now runs, and ALSA and winmm tell an open port nothing of it.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "engine/DrumFinder.h"

class CEnginePort;

/// From the end of the wait after a reboot request until the drum answers
/// again, on the GUI thread: the drum's devices are opened anew by name (a
/// handle or a subscription from before the reboot may lead nowhere, and
/// nothing says so), the version query is asked on them, and asked again
/// on fresh handles every `askAgainMs` until an answer or the time limit;
/// the query is harmless to repeat, and a drum whose ports appear before its
/// program listens needs it. While the drum's names are not listed it is
/// waited for: the device lists are read again whenever a MIDI system says
/// they changed and every 250 ms besides; new outputs and inputs that
/// appeared since the reboot request are asked as the drum finder asks, and
/// a pair that answers from the awaited program is taken. What the user
/// chose and stored is left as it is.
class CDrumReturn final : public wxEvtHandler {
public:
    /// What the drum runs when it is back.
    enum class EProgram { UpdateProgram, Os };
    /// Why following ended without the drum's answer.
    enum class EEnd {
        Silent,        ///< the drum's devices are there and nothing answers
        NotBack,       ///< the drum's devices are not there
        OtherProgram,  ///< only new devices answered, and from the other program
    };
    /// What the follower asks of the engine, each from the event loop or
    /// from within Follow.
    struct CCalls {
        /// A stream on the drum's devices is attached: send the version query.
        std::function<void()> ask;
        /// The drum's devices are gone: nothing can be asked now.
        std::function<void()> away;
        /// The time ran out; following has ended.
        std::function<void(EEnd)> end;
    };

    CDrumReturn(CEnginePort& port, int askAgainMs);
    ~CDrumReturn() override;
    CDrumReturn(const CDrumReturn&) = delete;
    CDrumReturn& operator=(const CDrumReturn&) = delete;

    /// Called as the drum is asked to reboot: the devices listed now were
    /// there before, and are not asked when the drum's own do not come back.
    void Expect();
    /// Begins to follow the drum on the devices of the port's stream. The
    /// first step (open anew and ask, or away) is taken before it returns.
    /// False, and nothing done, when the port has no stream or cannot take
    /// one of its own.
    bool Follow(EProgram awaited, int limitMs, CCalls calls);
    /// The drum answered: following ends. Returns how many version queries
    /// went out while it was followed, this answer's among them: a query
    /// sent on devices closed since is answered on those opened anew.
    unsigned Answered();
    /// Stops following; no call comes any more.
    void Cancel();
    bool IsFollowing() const { return m_following; }
    /// The port's stream failed: whatever the reason, its devices are looked
    /// at again.
    void StreamFailed();

private:
    using CNames = std::pair<std::set<std::string>, std::set<std::string>>;  // inputs, outputs
    static CNames Listed();
    static void OnNotice(void* self);
    void OnTimer(wxTimerEvent& event);
    /// Opens the drum's devices anew and asks, or waits for them.
    void Reopen();
    void Look();
    void AskNewPairs(const CNames& now);
    void Heard(const std::vector<CFoundDrum>& found);
    bool Attach(const wxString& in, const wxString& out);
    void GoAway();
    void Ask();
    void End(EEnd why);

    CEnginePort& m_port;
    const int m_askAgainMs;
    CNames m_before;
    wxString m_inName, m_outName;
    int m_streamId = 0;
    EProgram m_awaited = EProgram::UpdateProgram;
    CCalls m_calls;
    bool m_following = false;
    bool m_watching = false;
    bool m_present = false;
    bool m_otherProgram = false;
    unsigned m_asks = 0;
    wxTimer m_poll, m_askAgain, m_limit;
    std::unique_ptr<CDrumFinder> m_finder;
    // The new devices asked last; asked again when they change or when it
    // is time to ask again.
    CNames m_asked;
};
