// winmm has no ports that a program offers to others.

#include "platform/midi/OfferedPorts.h"

namespace Platform::MIDI::Detail {

std::unique_ptr<IOfferedPorts> OfferSystemPorts(const std::string&, OfferedInput) { return nullptr; }

}  // namespace Platform::MIDI::Detail
