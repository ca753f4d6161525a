#pragma once
// The process-wide launcher of the port dialog, and the switch that keeps
// the computer awake while an update runs.

#include <wx/event.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

namespace Brisa::MIDI {

class CDlgMIDIBase;
class CStream;
struct CMIDISettings;

class CMIDILauncher {
public:
    /// Makes the dialog the launcher shows; the application installs one
    /// that builds its own dialog class.
    using DialogFactory = CDlgMIDIBase* (*)(wxWindow* parent, wxWindowID id, const wxString& title,
                                            const wxPoint& pos, const wxSize& size, long style);

    /// The one launcher; created on first use, never destroyed.
    static CMIDILauncher* Instance();

    /// With `allowSleep` false the system stays awake until a later call
    /// with true. Failures are silent.
    static void KeepSystemAwake(bool allowSleep);

    /// Installs the dialog maker; null restores the default dialog.
    static void SetDialogFactory(DialogFactory factory);

    /// Shows the port dialog modally with the stored choice preselected, or
    /// the ports `suggested` names (those on which the drum answered) when
    /// given: the caller gives them where no choice is stored or its ports
    /// are not there. On OK returns a new stream for the
    /// chosen ports (the caller owns it), whose events go to `handler` with
    /// `id`, and stores the choice. On Cancel, or when no stream could be
    /// made, returns null and stores nothing.
    CStream* SelectMIDIStream(wxEvtHandler* handler, int id, const CMIDISettings* suggested = nullptr);

private:
    CMIDILauncher() = default;
};

}  // namespace Brisa::MIDI
