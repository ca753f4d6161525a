#include "platform/midi/rtmidi/GraphPeriod.h"

#include "platform/midi/Backend.h"

#include <cstdlib>

namespace Platform::MIDI::Detail {

std::string PropsWithPeriod(const char* given, unsigned frames)
{
    if (frames == 0)
        return {};
    const std::string ours = "node.force-quantum = " + std::to_string(frames);
    if (!given || !*given)
        return "{ " + ours + " }";
    const std::string props = given;
    if (props.find("force-quantum") != std::string::npos)
        return {};
    // PipeWire reads the object with or without its braces.
    const size_t first = props.find_first_not_of(" \t\n");
    if (first != std::string::npos && props[first] == '{') {
        const size_t rest = props.find_first_not_of(" \t\n", first + 1);
        return props.substr(0, first + 1) + " " + ours + " " +
               (rest == std::string::npos ? "" : props.substr(rest));
    }
    return ours + " " + props;
}

// PipeWire's libjack reads the variable when a client opens, and libjack of
// a JACK server never does: asking costs nothing where it is not heard.
void AskSystemForPeriod(unsigned frames)
{
    const std::string props = PropsWithPeriod(std::getenv("PIPEWIRE_PROPS"), frames);
    if (!props.empty())
        setenv("PIPEWIRE_PROPS", props.c_str(), 1);
}

}  // namespace Platform::MIDI::Detail
