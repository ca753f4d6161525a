#pragma once
// What the RtMidi backend asks of ALSA and JACK themselves, beyond RtMidi's
// reach. The build compiles one file for each system: over its library
// where the headers are there (Alsa.cpp, JackWatch.cpp), else a stand-in
// that leaves everything to RtMidi (AlsaAbsent.cpp, JackAbsent.cpp).
// Internal to platform/midi.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::MIDI::Detail {

namespace Alsa {

/// Whether the ALSA sequencer opens here now. The first call routes
/// libasound's own messages nowhere, for good.
bool SequencerOpens();

}  // namespace Alsa

namespace Jack {

/// Whether a JACK server answers now; never starts one. The first call
/// routes libjack's own messages nowhere, for good, and starts the watch:
/// a client of our own that learns when the server goes.
bool ServerAnswers();

/// The generation of the server running now, watched from then on.
uint64_t WatchServer();

/// Whether the server of `generation` has gone since.
bool ServerGone(uint64_t generation);

/// The ports connected to `port` in the graph the server runs now (not one
/// it has been asked for and not yet switched to).
std::vector<std::string> Connections(const std::string& port);

/// Waits, a second at the most, until the server runs a connection of
/// `port` that is not among `before`.
void AwaitNewConnection(const std::string& port, const std::vector<std::string>& before);

/// Waits, a quarter of a second at the most, until the server has run two
/// process cycles since the call: a process callback that began before it
/// has ended by then.
void AwaitCycles();

}  // namespace Jack

}  // namespace Platform::MIDI::Detail
