#pragma once
// The analyzer on a live MIDI link: the devices there are, and one query
// sent through a stream with every frame that comes back.

#include <functional>
#include <string>
#include <vector>

namespace SysEx {

/// One line per device: direction, index, product name and the API that
/// carries it, tab-separated ("in\t0\tKettlor MIDI 1\talsa").
std::vector<std::string> PortLines();

struct QueryOptions {
    std::string inName;
    std::string outName;
    std::string proto;
    std::string className;
    std::vector<std::string> fields;
    int waitMs = 2000;
};

/// Sends the frame through a stream on the two named devices and reports,
/// through `print`, a line for it ("-> ctrl CQryVersion") and one for every
/// frame that arrives within the wait ("<- ctrl CRpyVersion Mode=0 ...").
/// Returns 0 when at least one frame arrived, 1 when none did, 2 when the
/// request or a device name is wrong (the reason goes to `error`).
int RunQuery(const QueryOptions& options, const std::function<void(const std::string&)>& print,
             std::string& error);

}  // namespace SysEx
