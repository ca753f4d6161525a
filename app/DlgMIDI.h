#pragma once
// The port dialog the application shows.

#include "brisa/midi/DlgMIDIBase.h"

/// The application's hook between the layer's dialog and its own.
class CDlgMIDIBaseWrap : public Brisa::MIDI::CDlgMIDIBase {
public:
    using CDlgMIDIBase::CDlgMIDIBase;
};

class CDlgMIDI : public CDlgMIDIBaseWrap {
public:
    using CDlgMIDIBaseWrap::CDlgMIDIBaseWrap;

    /// Builds a CDlgMIDI for the launcher.
    static Brisa::MIDI::CDlgMIDIBase* Make(wxWindow* parent, wxWindowID id, const wxString& title,
                                           const wxPoint& pos, const wxSize& size, long style);

private:
    wxDECLARE_CLASS(CDlgMIDI);
    wxDECLARE_EVENT_TABLE();
};
