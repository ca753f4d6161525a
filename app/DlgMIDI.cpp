/*
 * Registers CDlgMIDI's class info and empty event table, and gives the launcher a factory that
 * allocates one on the heap.
 */
#include "app/DlgMIDI.h"

wxIMPLEMENT_CLASS(CDlgMIDI, wxDialog);

wxBEGIN_EVENT_TABLE(CDlgMIDI, CDlgMIDIBaseWrap)
wxEND_EVENT_TABLE()

Brisa::MIDI::CDlgMIDIBase* CDlgMIDI::Make(wxWindow* parent, wxWindowID id, const wxString& title,
                                          const wxPoint& pos, const wxSize& size, long style)
{
    return new CDlgMIDI(parent, id, title, pos, size, style);
}
