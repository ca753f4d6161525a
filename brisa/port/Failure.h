#pragma once
// A failure of the drum's MIDI devices as one value, from the stream that
// saw it up to whoever tells the user and writes the report.

#include <wx/string.h>

#include "platform/midi/MidiService.h"

namespace Brisa::MIDI {
class CEventMIDIFailure;
}

namespace Brisa::Port {

/// What failed, the MIDI system's code and its own words. The user's text
/// is made from it (Text) where it is shown.
struct CFailure {
    enum class EKind {
        Gone,          ///< the device went away
        Refused,       ///< the MIDI system refused a message
        InUse,         ///< another program holds the device
        WouldNotOpen,  ///< the device would not open for another reason
        Loop,          ///< the input hears what is sent, and nothing answers
    };

    EKind kind = EKind::Refused;
    wxString device;
    /// The MIDI system's code for it; 0 where it gave none (a loop).
    Platform::MIDI::Result code = Platform::MIDI::kNoError;
    /// The words for `code`: the MIDI system's own, else the service's.
    wxString words;
    /// Whether `words` are the MIDI system's own.
    bool systemWords = false;

    /// What a stream's failure event says.
    static CFailure From(const Brisa::MIDI::CEventMIDIFailure& event);
    /// What the user reads ("ERROR: ..."), the system's own words after it
    /// where the text would otherwise leave them out.
    wxString Text() const;
    /// The kind as the report names it ("gone", "refused", ...).
    const char* KindName() const;
};

}  // namespace Brisa::Port
