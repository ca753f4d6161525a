#pragma once
// Ports this process offers to other programs, behind the virtual bus's
// published devices. Internal to platform/midi.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform::MIDI::Detail {

/// A pair of ports this process offers to other programs: other programs
/// send into its input and listen to its output.
class IOfferedPorts {
public:
    virtual ~IOfferedPorts() = default;
    /// Sends one message out of the output port; any thread, one at a time.
    virtual void Send(const uint8_t* bytes, size_t length) = 0;
    /// The API that carries the ports: "jack" or "alsa".
    virtual std::string Api() const = 0;
};

/// Bytes that arrive at an offered input, on the API's thread.
using OfferedInput = std::function<void(const uint8_t* bytes, size_t length)>;

/// Creates ports named `name`, input and output, for other programs to use:
/// RtMidi virtual ports on the first API that can offer them (JACK when a
/// server runs, else the others in RtMidi's order). Null when none can, as
/// always with winmm, which has no such ports; says nothing on stderr.
std::unique_ptr<IOfferedPorts> OfferSystemPorts(const std::string& name, OfferedInput input);

}  // namespace Platform::MIDI::Detail
