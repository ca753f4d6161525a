#pragma once
// Product names of RtMidi ports that stay the same when a device comes
// again. Internal to platform/midi.

#include <optional>
#include <string>

namespace Platform::MIDI::Detail {

/// The parts of an RtMidi port name of `api` ("alsa" or "jack") that stay
/// the same when the device comes again: ALSA's client and port numbers,
/// JACK's made-unique client suffix ("-01") and bridged ALSA client numbers
/// ("[20]") are left out.
struct PortName {
    std::string client;
    std::string port;
};
PortName SplitPortName(const std::string& api, const std::string& portName);

/// The sequencer address at the end of an RtMidi ALSA port name
/// ("Kettlor:Kettlor MIDI 1 20:0" is client 20, port 0); nothing when it
/// ends otherwise.
struct AlsaAddress {
    int client;
    int port;
};
std::optional<AlsaAddress> AlsaAddressOf(const std::string& portName);

/// The product name of an RtMidi port: the port's own name when it begins
/// with the client's (as USB devices name theirs), else "client:port".
std::string ProductNameFromPort(const std::string& api, const std::string& portName);

}  // namespace Platform::MIDI::Detail
