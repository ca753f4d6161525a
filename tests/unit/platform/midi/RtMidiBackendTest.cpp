// Where neither an ALSA sequencer nor a JACK server exists, the RtMidi
// backend contributes nothing, says nothing on stderr and does not fail.

#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"

#include "StderrCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Platform::MIDI;
using Platform::MIDI::Test::CStderrCapture;

TEST(RtMidiBackend, NoSequencerNoServerMeansNoDevicesAndSilence)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "an ALSA sequencer exists here";
    // A server name nobody runs: no JACK server can answer.
    setenv("JACK_DEFAULT_SERVER", "kettlor-no-such-server", 1);

    CStderrCapture capture;
    unsigned ins = InGetNumDevs(), outs = OutGetNumDevs();
    ins += InGetNumDevs();  // a second look tries the APIs again
    DeviceCaps caps{};
    InDevice* device = nullptr;
    Result capsResult = InGetDevCaps(0, &caps);
    Result openResult = InOpen(&device, 0, nullptr, nullptr);
    std::string said = capture.Text();

    EXPECT_EQ(ins, 0u);
    EXPECT_EQ(outs, 0u);
    EXPECT_EQ(capsResult, kBadDeviceId);
    EXPECT_EQ(openResult, kBadDeviceId);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(said, "");
}

// With nowhere to offer ports, publishing fails cleanly: nothing comes back,
// no device of that name is left listed, and nothing is said.
TEST(RtMidiBackend, PublishWithNoSequencerNoServerFailsQuietly)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "an ALSA sequencer exists here";
    setenv("JACK_DEFAULT_SERVER", "kettlor-no-such-server", 1);

    CStderrCapture capture;
    auto published = Virtual::Publish("Kettlor Drum");
    unsigned ins = InGetNumDevs(), outs = OutGetNumDevs();
    std::string said = capture.Text();

    EXPECT_EQ(published, nullptr);
    EXPECT_EQ(ins, 0u);
    EXPECT_EQ(outs, 0u);
    EXPECT_EQ(said, "");
}

TEST(RtMidiBackend, ClientNameMustNotBeEmpty)
{
    EXPECT_EQ(SetClientName(nullptr), kInvalidParam);
    EXPECT_EQ(SetClientName(""), kInvalidParam);
}
