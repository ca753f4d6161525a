/*
 * Turns RtMidi port names into parts that survive a device coming back. ALSA names lose their
 * trailing client:port address, JACK names lose bracketed ALSA client numbers, and the rest is
 * split at its first colon into client and port, where a JACK client also loses its made-unique
 * suffix. AlsaAddressOf reads the stripped ALSA address back as two ints.
 */
#include "platform/midi/rtmidi/PortNames.h"

#include <cctype>
#include <charconv>

namespace Platform::MIDI::Detail {

namespace {

// An empty range counts as no digits, so " 20:" or " []" is never taken for a number.
bool IsDigits(const std::string& s, size_t from, size_t to)
{
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Where a trailing " 20:0" begins, or npos.
size_t AlsaAddressAt(const std::string& name)
{
    // Only the last space is tried: in "Synth 1 20:0" the space is at 7 and the colon at 10, with
    // "20" and "0" all digits, so 7 is returned.
    size_t space = name.rfind(' ');
    if (space == std::string::npos)
        return std::string::npos;
    size_t colon = name.find(':', space);
    if (colon == std::string::npos || !IsDigits(name, space + 1, colon) ||
        !IsDigits(name, colon + 1, name.size()))
        return std::string::npos;
    return space;
}

// Drops a trailing " 20:0".
std::string WithoutAlsaAddress(const std::string& name)
{
    const size_t at = AlsaAddressAt(name);
    return at == std::string::npos ? name : name.substr(0, at);
}

// Drops every " [20]" (the ALSA client number a bridge puts in its names).
std::string WithoutBracketedNumbers(std::string name)
{
    // After an erase the search resumes at the same index, where the following text now starts; a
    // bracket without a number is stepped over by two. "Midi Through [14]" becomes "Midi Through".
    for (size_t open = name.find(" ["); open != std::string::npos; open = name.find(" [", open)) {
        size_t close = name.find(']', open);
        if (close != std::string::npos && IsDigits(name, open + 2, close))
            name.erase(open, close + 1 - open);
        else
            open += 2;
    }
    return name;
}

// Drops the "-01" JACK appends to a client name already taken.
std::string WithoutUniqueSuffix(const std::string& client)
{
    size_t n = client.size();
    // Exactly two digits must follow the dash: "synth-01" gives "synth", while "synth-1" stays,
    // and so does "-01" itself, since n must exceed 3.
    if (n > 3 && client[n - 3] == '-' && IsDigits(client, n - 2, n))
        return client.substr(0, n - 3);
    return client;
}

}  // namespace

std::optional<AlsaAddress> AlsaAddressOf(const std::string& portName)
{
    const size_t at = AlsaAddressAt(portName);
    if (at == std::string::npos)
        return std::nullopt;
    // A run of digits too long for an int is no address.
    const char* end = portName.data() + portName.size();
    AlsaAddress address{};
    auto [afterClient, clientError] = std::from_chars(portName.data() + at + 1, end, address.client);
    if (clientError != std::errc() || afterClient == end || *afterClient != ':')
        return std::nullopt;
    auto [afterPort, portError] = std::from_chars(afterClient + 1, end, address.port);
    if (portError != std::errc() || afterPort != end)
        return std::nullopt;
    return address;
}

PortName SplitPortName(const std::string& api, const std::string& portName)
{
    std::string name = portName;
    if (api == "alsa")
        name = WithoutAlsaAddress(name);
    else if (api == "jack")
        name = WithoutBracketedNumbers(name);
    size_t colon = name.find(':');
    if (colon == std::string::npos)
        return {{}, name};
    PortName parts{name.substr(0, colon), name.substr(colon + 1)};
    if (api == "jack")
        parts.client = WithoutUniqueSuffix(parts.client);
    return parts;
}

std::string ProductNameFromPort(const std::string& api, const std::string& portName)
{
    PortName parts = SplitPortName(api, portName);
    if (parts.client.empty() || parts.port.starts_with(parts.client))
        return parts.port;
    return parts.client + ":" + parts.port;
}

}  // namespace Platform::MIDI::Detail
