// Built without ALSA's headers: RtMidi alone finds out whether its ALSA API
// (if it has one) can start.

#include "platform/midi/rtmidi/Systems.h"

namespace Platform::MIDI::Detail::Alsa {

bool SequencerOpens() { return true; }

}  // namespace Platform::MIDI::Detail::Alsa
