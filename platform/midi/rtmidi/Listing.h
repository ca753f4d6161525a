#pragma once
// The RtMidi ports that are devices of ours. Internal to platform/midi.

#include "platform/midi/Backend.h"

#include <vector>

namespace Platform::MIDI::Detail {

/// Appends the input (or output) ports of every RtMidi API that can start
/// here, API by API in RtMidi's order, as ports of `backend`. An API that
/// cannot start contributes none, silently; our own ports are left out.
void ListRtMidiInputs(IBackend* backend, std::vector<PortInfo>& ports);
void ListRtMidiOutputs(IBackend* backend, std::vector<PortInfo>& ports);

}  // namespace Platform::MIDI::Detail
