// The version dialogue when the ports open, and a second update after one
// that the instrument abandoned.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;
using Emulator::CEmulator;
using Emulator::CVersion;

namespace {

struct DialogueCase {
    const char* name;
    uint16_t osVersion;
    uint16_t osBuild;
    // When true, BreakInstalledOs is applied before the tool connects.
    bool breakInstalledOs;  // the instrument then gives no OS version (Target 3)
    std::vector<std::string> faults;
    std::vector<std::string> texts;
    // Whether the log must show "enable:1" after connecting.
    bool enabled;
    // The engine state expected once it is no longer busy.
    int state;
};

class VersionDialogue : public ::testing::TestWithParam<DialogueCase> {};

// Flips one payload byte of the installed OS so that it no longer boots.
void BreakInstalledOs(CEmulator& emulator)
{
    const std::string path = ::testing::TempDir() + "engine_broken_os.state";
    ASSERT_TRUE(emulator.SaveState(path));
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(0, std::ios::end);
    // tellg at the end gives the file size, so the write below lands 1000 bytes before the end.
    const auto size = static_cast<std::streamoff>(f.tellg());
    // The flash is the file's tail; the OS lies in its upper half.
    f.seekp(size - 1000);
    const char c = 0x5A;
    f.write(&c, 1);
    f.close();
    // The edited state is loaded back into the same emulator, and the file is removed after.
    ASSERT_TRUE(emulator.LoadState(path));
    std::remove(path.c_str());
    // The one changed byte is enough that the emulator no longer reports an installed OS.
    ASSERT_FALSE(emulator.InstalledOs().has_value());
}

TEST_P(VersionDialogue, ShowsTheInstalledOs)
{
    const auto& c = GetParam();
    App();
    auto options = EmulatorOptions(0);
    options.osVersion = c.osVersion;
    options.osBuild = c.osBuild;
    for (const auto& t : c.faults)
        options.faults.push_back(*Emulator::ParseFault(t));
    CEmulator emulator(options);
    if (c.breakInstalledOs)
        BreakInstalledOs(emulator);
    CTool tool(DefaultImage(), FastTimings(1000));
    // CheckImage logs the image's version; the log is cleared after the check so the comparisons
    // below see only what OnConnect logs.
    tool.engine->CheckImage(DefaultImage().data(), static_cast<uint32_t>(DefaultImage().size()));
    EXPECT_EQ(tool.log.events, (std::vector<std::string>{"version:v3.00"}));
    tool.log.events.clear();

    tool.engine->OnConnect();
    // The dialogue runs on the test loop; pumping until the engine is idle gives it up to five
    // seconds.
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !tool.engine->IsBusy(); }, 5s));
    EXPECT_EQ(tool.log.Texts(), c.texts);
    EXPECT_EQ(tool.log.Saw("enable:1"), c.enabled);
    EXPECT_EQ(tool.engine->GetState(), c.state);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VersionDialogue,
    ::testing::Values(DialogueCase{"EvenVersion",
                                   300,
                                   222,
                                   false,
                                   {},
                                   {"status:Your current OS is v3.00."},
                                   true,
                                   CUpdateEngine::Idle},
                      DialogueCase{"OddVersionShowsItsBuild",
                                   301,
                                   7,
                                   false,
                                   {},
                                   {"status:Your current OS is v3.01, build 7."},
                                   true,
                                   CUpdateEngine::Idle},
                      DialogueCase{"NoOsVersion",
                                   300,
                                   222,
                                   true,
                                   {},
                                   {"status:Connected, but unable to get OS version and build."},
                                   true,
                                   CUpdateEngine::Idle},
                      DialogueCase{"NoBootVersionReply",
                                   300,
                                   222,
                                   false,
                                   {"CRpyVersionSpec@2:drop"},
                                   {"message:ERROR: Timeout: No reply from drum. Please try again."},
                                   false,
                                   CUpdateEngine::Stopped}),
    [](const auto& p) { return std::string(p.param.name); });

// The instrument falls silent in the middle of the transfer; a new port,
// stream and engine against the same instrument, now in its update program,
// finish the job.
TEST(Recovery, SecondUpdateAfterAnAbandonedOne)
{
    App();
    CEmulator emulator(EmulatorOptions(0));
    const Bytes image = DefaultImage(32768);
    {
        CTool tool(image, FastTimings(1000));
        ASSERT_TRUE(tool.Connect());
        // Set after Connect, so the dialogue runs whole; answers stop from the 60th data block
        // onward.
        emulator.SetFaults({*Emulator::ParseFault("CReqXfrData@60+:drop")});
        ASSERT_TRUE(tool.Update());
        EXPECT_EQ(tool.log.StatusLine(), "ERROR: Timeout: No reply from drum. Please try again.");
        // This tool's scope ends while its engine is still busy transferring.
        EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Transferring);
        EXPECT_TRUE(tool.engine->IsBusy());
    }
    emulator.SetFaults({});
    // The abandoned transfer leaves the instrument in its update program.
    EXPECT_EQ(emulator.Mode(), 4);

    CTool tool(image);
    ASSERT_TRUE(tool.Connect());
    EXPECT_EQ(tool.log.StatusLine(), "Connected, but unable to get OS version and build.");
    tool.log.events.clear();
    ASSERT_TRUE(tool.Update());
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    // No reboot message, since the instrument is already in its update program.
    EXPECT_FALSE(tool.log.Saw("message:Rebooting to update mode..."));
    // The flash at 0x8000 holds the image from its 81st byte onward.
    EXPECT_EQ(emulator.Flash(0x8000, 32768), Bytes(image.begin() + 80, image.end()));
    EXPECT_EQ(emulator.InstalledOs(), (CVersion{300, 222}));
    EXPECT_EQ(emulator.Mode(), 0);
}

}  // namespace
