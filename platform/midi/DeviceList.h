#pragma once
// The devices of one direction in one look, for every caller that shows,
// searches or pairs them.

#include <string>
#include <vector>

namespace Platform::MIDI {

enum class Direction { In, Out };

/// One device as the service numbers it.
struct ListedDevice {
    unsigned index = 0;  ///< the number to open it by
    std::string name;    ///< product name in UTF-8; empty when the device went away while it was listed
    std::string system;  ///< the backend that carries it: "virtual", "alsa", "jack", "winmm"
};

/// Every device of `direction`, one entry per index from 0 to the count the
/// service gives, in index order. A device that went away between the count
/// and its lookup keeps its place with an empty name and system, so that a
/// list shown from here keeps the service's numbers.
std::vector<ListedDevice> ListDevices(Direction direction);

/// The lowest index of the device of `direction` named `name` exactly, or -1.
int FindDevice(Direction direction, const std::string& name);

}  // namespace Platform::MIDI
