#pragma once
// Following the drum across a restart in which its MIDI ports go away: a
// USB drum leaves the bus when it reboots and comes back, under its own
// names or under those of the program it now runs.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

class CDrumFinder;
class CEnginePort;
struct CFoundDrum;

/// Waits, on the GUI thread, for the drum's ports to come back and attaches
/// a stream on them to the port. The device lists are read again whenever a
/// MIDI system says they changed and every 250 ms besides (winmm and the
/// ALSA sequencer say nothing). The drum's own names are taken again as soon
/// as both are there; failing that, outputs that were not there before the
/// reboot are asked for the drum's version, as the drum finder does, and
/// the pair that answers from the awaited program is taken. What the user
/// chose and stored is left as it is.
class CDrumReturn final : public wxEvtHandler {
public:
    /// What the drum runs when it is back.
    enum class EProgram { UpdateProgram, Os };

    explicit CDrumReturn(CEnginePort& port);
    ~CDrumReturn() override;
    CDrumReturn(const CDrumReturn&) = delete;
    CDrumReturn& operator=(const CDrumReturn&) = delete;

    /// Called as the drum is asked to reboot: the ports listed now are the
    /// ones that were there before, and are not asked when the drum's own
    /// do not come back.
    void Expect();
    /// True when a device of the port's stream went away, or is no longer
    /// listed.
    bool PortGone() const;
    /// Closes the port's stream, whose devices are gone, and waits. `back`
    /// is called once a stream on the drum's ports is attached; `notBack`
    /// when none is `giveUpMs` after the ports went. Neither is called from
    /// within Begin. False, and nothing done, when the port cannot take a
    /// stream of its own.
    bool Begin(EProgram awaited, int giveUpMs, std::function<void()> back, std::function<void()> notBack);
    /// Stops waiting; neither call comes.
    void Cancel();
    bool IsWaiting() const { return m_waiting; }

private:
    struct CNames {
        std::set<std::string> in, out;
    };
    static CNames Listed();
    static void OnNotice(void* self);
    void Look();
    void OnTimer(wxTimerEvent& event);
    void Heard(const std::vector<CFoundDrum>& found);
    bool Attach(const wxString& in, const wxString& out);
    void End(bool back);

    CEnginePort& m_port;
    CNames m_before;
    wxString m_inName, m_outName;
    int m_streamId = 0;
    EProgram m_awaited = EProgram::UpdateProgram;
    std::function<void()> m_back, m_notBack;
    bool m_waiting = false;
    bool m_watching = false;
    wxTimer m_poll, m_giveUp;
    std::unique_ptr<CDrumFinder> m_finder;
    // The new outputs asked last; asked again only when the list changes.
    std::set<std::string> m_asked;
};
