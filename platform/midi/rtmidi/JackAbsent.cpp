// Built without JACK's headers: RtMidi alone finds out whether its JACK API
// (if it has one) can start, and nothing is watched.

#include "platform/midi/rtmidi/Systems.h"

namespace Platform::MIDI::Detail::Jack {

bool ServerAnswers() { return true; }

uint64_t WatchServer() { return 0; }

bool ServerGone(uint64_t) { return false; }

std::vector<std::string> Connections(const std::string&) { return {}; }

std::string AwaitNewConnection(const std::string&, const std::vector<std::string>&) { return {}; }

CConnectionWatch::CConnectionWatch(const std::string&, const std::string&, std::function<void()>) {}

CConnectionWatch::~CConnectionWatch() = default;

void AwaitCycles() {}

}  // namespace Platform::MIDI::Detail::Jack
