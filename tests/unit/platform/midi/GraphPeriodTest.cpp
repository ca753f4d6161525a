// The period our JACK clients ask PipeWire for joins what the user gave
// PipeWire for the program, and never overrides a period given there.

#include "platform/midi/rtmidi/GraphPeriod.h"

#include <gtest/gtest.h>

using Platform::MIDI::Detail::PropsWithPeriod;

TEST(GraphPeriod, JoinsTheUsersPropertiesAndLeavesTheirPeriod)
{
    struct Case {
        const char* given;
        unsigned frames;
        const char* props;
    } cases[] = {
        {nullptr, 256, "{ node.force-quantum = 256 }"},
        {"", 128, "{ node.force-quantum = 128 }"},
        {"{ media.role = Production }", 256, "{ node.force-quantum = 256 media.role = Production }"},
        {"  {node.name=drums}", 256, "  { node.force-quantum = 256 node.name=drums}"},
        {"{}", 256, "{ node.force-quantum = 256 }"},
        {"node.name = drums", 256, "node.force-quantum = 256 node.name = drums"},
        {"{ node.force-quantum = 64 }", 256, ""},   // the user's period wins
        {"{ node.latency = 128/48000 }", 256, ""},  // so does the user's latency
        {nullptr, 0, ""},                           // asking for nothing changes nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(PropsWithPeriod(c.given, c.frames), c.props) << (c.given ? c.given : "(unset)");
}
