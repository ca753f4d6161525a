// Product names of RtMidi ports must not change when the device is plugged
// in again, and must fit the 31 bytes of the caps.

#include "platform/midi/rtmidi/PortNames.h"
#include "platform/midi/Backend.h"

#include <gtest/gtest.h>

using namespace Platform::MIDI::Detail;

// From the cases: ALSA ports lose their trailing client:port address, and also the leading client
// name when the port name repeats it. JACK client names lose a "-01" suffix, and a2j names lose
// the bracketed number. Names with none of these stay as they are.
TEST(PortNames, ProductNamesLeaveOutWhatVariesBetweenRuns)
{
    struct Case {
        const char* api;
        const char* port;
        const char* product;
    } cases[] = {
        {"alsa", "Midi Through:Midi Through Port-0 14:0", "Midi Through Port-0"},
        {"alsa", "Kettlor:Kettlor MIDI 1 24:0", "Kettlor MIDI 1"},
        {"alsa", "USB Uno:Port A 28:1", "USB Uno:Port A"},
        {"alsa", "Name Without Address", "Name Without Address"},
        {"jack", "Kettlor Emulator:out", "Kettlor Emulator:out"},
        {"jack", "Kettlor Emulator-01:in", "Kettlor Emulator:in"},
        {"jack", "a2j:Kettlor [24] (capture): Kettlor MIDI 1", "a2j:Kettlor (capture): Kettlor MIDI 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProductNameFromPort(c.api, c.port), c.product) << c.port;
}

// The address an open ALSA port is watched by: only a well-formed one.
TEST(PortNames, AlsaAddressIsTheNameEnd)
{
    struct Case {
        const char* name;
        // A client of -1 means the name yields no address; the port value is then unused.
        int client;  // -1: no address
        int port;
    } cases[] = {
        {"Kettlor:Kettlor MIDI 1 20:0", 20, 0},    {"USB Uno:Port A 128:15", 128, 15},
        {"Name Without Address", -1, 0},           {"Kettlor:Kettlor MIDI 1 20:", -1, 0},
        {"Kettlor:Kettlor MIDI 1 :0", -1, 0},      {"Kettlor:Kettlor MIDI 1 20:0x", -1, 0},
        {"Kettlor 99999999999999999999:0", -1, 0}, {"", -1, 0},
    };
    for (const Case& c : cases) {
        const auto address = AlsaAddressOf(c.name);
        // An address comes back only for a complete, in-range client:port at the end of the name.
        // The too-large client is refused.
        ASSERT_EQ(address.has_value(), c.client >= 0) << c.name;
        if (address) {
            EXPECT_EQ(address->client, c.client) << c.name;
            EXPECT_EQ(address->port, c.port) << c.name;
        }
    }
}

TEST(PortNames, CutKeepsWholeUtf8Characters)
{
    EXPECT_EQ(CutProductName(std::string(40, 'a')), std::string(31, 'a'));
    // 30 bytes plus the 2-byte é makes 32, so the whole é is dropped rather than split. With 29
    // bytes the total is 31, so it fits.
    EXPECT_EQ(CutProductName(std::string(30, 'a') + "\xC3\xA9"), std::string(30, 'a'));
    EXPECT_EQ(CutProductName(std::string(29, 'a') + "\xC3\xA9"), std::string(29, 'a') + "\xC3\xA9");
}
