#include "brisa/port/Failure.h"

#include <wx/translation.h>

#include "brisa/midi/Events.h"

namespace Brisa::Port {

namespace PM = Platform::MIDI;
using Brisa::MIDI::CEventMIDIFailure;

CFailure CFailure::From(const CEventMIDIFailure& event)
{
    CFailure failure;
    switch (event.GetKind()) {
    case CEventMIDIFailure::EKind::OpenFailed:
        failure.kind = event.GetResult() == PM::kAllocated ? EKind::InUse : EKind::WouldNotOpen;
        break;
    case CEventMIDIFailure::EKind::Gone: failure.kind = EKind::Gone; break;
    case CEventMIDIFailure::EKind::Refused:
        // winmm says nothing of a device that left until it is used, and
        // then only this.
        failure.kind = PM::IsGone(event.GetResult()) ? EKind::Gone : EKind::Refused;
        break;
    }
    failure.device = event.GetDevice();
    failure.code = event.GetResult();
    failure.words = event.GetReason();
    failure.systemWords = PM::IsSystemWorded(event.GetResult());
    return failure;
}

namespace {

// "text: words", where the text's own full stop gives way to the colon.
wxString WithWords(wxString text, const wxString& words)
{
    if (words.empty())
        return text;
    if (text.EndsWith("."))
        text.RemoveLast();
    return text + ": " + words;
}

}  // namespace

wxString CFailure::Text() const
{
    const wxString said = systemWords ? words : wxString();
    switch (kind) {
    case EKind::InUse:
        return WithWords(
            wxString::Format(
                // TRANSLATORS: %s is the name of a MIDI port that another program (a DAW, a MIDI monitor) holds.
                _("ERROR: MIDI port \"%s\" is in use by another program. Close the program that uses it and "
                  "choose the port again."),
                device),
            said);
    case EKind::WouldNotOpen:
        return wxString::Format(
            // TRANSLATORS: %s is the name of a MIDI port, then the MIDI system's reason (in English on Linux).
            _("ERROR: MIDI port \"%s\" could not be opened: %s"), device, words);
    case EKind::Gone:
        // TRANSLATORS: %s is the name of the drum's MIDI port: the drum was disconnected or switched off.
        return WithWords(wxString::Format(_("ERROR: MIDI port \"%s\" has gone away."), device), said);
    case EKind::Refused:
        return wxString::Format(
            // TRANSLATORS: %s is the name of the MIDI output, then the MIDI system's reason (in English on Linux).
            _("ERROR: MIDI output \"%s\" refused a message: %s"), device, words);
    case EKind::Loop:
        return
            // TRANSLATORS: the tool is this program: its MIDI input hears its own output (a loop of cables or ports).
            _("ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports.");
    }
    return words;
}

const char* CFailure::KindName() const
{
    switch (kind) {
    case EKind::Gone: return "gone";
    case EKind::Refused: return "refused";
    case EKind::InUse: return "in use";
    case EKind::WouldNotOpen: return "would not open";
    case EKind::Loop: return "loop";
    }
    return "?";
}

}  // namespace Brisa::Port
