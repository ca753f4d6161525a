// Where neither an ALSA sequencer nor a JACK server exists, the RtMidi
// backend contributes nothing, says nothing on stderr and does not fail.

#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace Platform::MIDI;

namespace {

// Everything written to file descriptor 2 while it lives.
class CStderrCapture {
public:
    CStderrCapture() : m_file(std::tmpfile())
    {
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~CStderrCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace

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
