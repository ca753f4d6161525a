// Built without ALSA's headers: RtMidi alone finds out whether its ALSA API
// (if it has one) can start, and nothing is watched.

#include "platform/midi/rtmidi/Systems.h"

namespace Platform::MIDI::Detail::Alsa {

bool SequencerOpens() { return true; }

CPortWatch::CPortWatch(int, int, std::function<void()>) {}

CPortWatch::~CPortWatch() = default;

}  // namespace Platform::MIDI::Detail::Alsa
