#pragma once
// The period our JACK clients ask PipeWire for. Internal to platform/midi.

#include <string>

namespace Platform::MIDI::Detail {

/// The PipeWire properties for our clients' nodes: `given` (the user's
/// PIPEWIRE_PROPS, or null) with a forced quantum of `frames` added, unless
/// `given` already forces one. Empty when nothing is to change.
std::string PropsWithPeriod(const char* given, unsigned frames);

}  // namespace Platform::MIDI::Detail
