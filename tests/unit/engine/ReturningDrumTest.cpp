// A drum whose MIDI ports go away when it reboots and come back, as a USB
// drum does: under the same names, under the update program's own, or not
// at all.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/midi/MidiService.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

const std::string kWaiting = "message:Waiting for the drum to come back...";
const std::string kNotBack =
    "ERROR: The drum did not come back after its restart. Reconnect it and choose its ports again.";

// The time from a MIDI system's last word that its devices changed to the
// version query after it: from the ports coming back to the query on them.
class CReturnTimes : public CReturnStopwatch {
public:
    CReturnTimes() { Platform::MIDI::WatchDevices(&CReturnTimes::OnNotice, this); }
    ~CReturnTimes() { Platform::MIDI::UnwatchDevices(&CReturnTimes::OnNotice, this); }

private:
    static void OnNotice(void* self) { static_cast<CReturnTimes*>(self)->Mark(); }
};

CEngineTimings Timings(int drumReturnMs = 20000)
{
    CEngineTimings timings = FastTimings(10000);
    timings.drumReturnMs = drumReturnMs;
    return timings;
}

struct CReturnCase {
    const char* name;
    int afterMs;
    const char* updaterName;  // empty: the same names
};

class ReturningDrum : public ::testing::TestWithParam<CReturnCase> {};

TEST_P(ReturningDrum, IsFollowedAndTheUpdateFinishes)
{
    const CReturnCase& c = GetParam();
    App();
    CReturnTimes times;
    auto options = EmulatorOptions(0);
    options.reenumerate =
        Emulator::COptions::CReenumeration{std::chrono::milliseconds(c.afterMs), c.updaterName};
    options.trace = [&](bool incoming, const Bytes& frame) {
        if (incoming)
            times.Heard(frame);
    };
    Emulator::CEmulator drum(options);
    CTool tool(DefaultImage());
    ASSERT_TRUE(tool.Connect());
    times.Reset();
    const int portsFailedBefore = tool.ends->PortsFailed();

    ASSERT_TRUE(tool.Update(60s));
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(drum.InstalledOs(), (Emulator::CVersion{300, 222}));
    EXPECT_EQ(drum.Mode(), 0);
    EXPECT_TRUE(tool.log.Saw(kWaiting));
    EXPECT_EQ(tool.ends->PortsFailed(), portsFailedBefore) << "the ports were offered again";
    // Two reboots, each followed; the drum now runs its OS under its own names.
    ASSERT_NE(tool.port.GetStream(), nullptr);
    EXPECT_EQ(tool.port.GetStream()->GetOutName(), "Kettlor Emulator");
    for (double ms : times.Figures())
        std::printf("ports back to the version query on them (virtual bus, %s): %.1f ms\n", c.name, ms);
}

INSTANTIATE_TEST_SUITE_P(Reenumeration, ReturningDrum,
                         ::testing::Values(CReturnCase{"SameNames", 300, ""},
                                           CReturnCase{"UpdateProgramUnderItsOwnName", 600,
                                                       "Kettlor Updater"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A drum slow to answer its first query after the reboot is asked again,
// answers that one first and is updated; the late answer to the first
// query, coming while the protocols are asked or the image sent, was asked
// for and ends nothing.
TEST(ReturningDrum, TheAnswerToAQueryAskedBeforeTheLastOneIsNoSurprise)
{
    App();
    auto options = EmulatorOptions(0);
    options.faults.push_back(*Emulator::ParseFault("CQryVersion@2:delay=250"));
    Emulator::CEmulator drum(options);
    CEngineTimings timings = Timings();
    timings.askAgainMs = 100;
    // Long enough a transfer for the late answer to come during it.
    CTool tool(DefaultImage(262144), timings);
    ASSERT_TRUE(tool.Connect());

    ASSERT_TRUE(tool.Update(30s)) << tool.log.StatusLine();
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_GE(drum.Received("CQryVersion"), 3u) << "the query was not asked again";
    // Counted once on the wire: the last answer may have arrived first.
    EXPECT_TRUE(drum.WaitFor([&] { return drum.Sent("CRpyVersion") == drum.Received("CQryVersion"); }, 1s))
        << "a query was not answered";
    EXPECT_EQ(drum.InstalledOs(), (Emulator::CVersion{300, 222}));
}

// A drum in its OS whose ports go at its first reboot and never come back.
Emulator::COptions NeverBackAfterItsReboot()
{
    auto options = EmulatorOptions(0);
    options.reenumerate = Emulator::COptions::CReenumeration{300ms, ""};
    options.instrumentFaults.neverReturns = true;
    return options;
}

TEST(ReturningDrumNot, DrumThatNeverComesBackEndsWithItsTextAndThePortsAreOfferedAgain)
{
    App();
    Emulator::CEmulator drum(NeverBackAfterItsReboot());
    CTool tool(DefaultImage(), Timings(1000));
    ASSERT_TRUE(tool.Connect());
    const int portsFailedBefore = tool.ends->PortsFailed();

    ASSERT_TRUE(tool.Update(20s));
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Stopped);
    EXPECT_EQ(tool.log.StatusLine(), kNotBack);
    EXPECT_TRUE(tool.log.Saw(kWaiting));
    EXPECT_GT(tool.ends->PortsFailed(), portsFailedBefore);
    EXPECT_EQ(tool.ends->Failure(), kNotBack);
}

// Ports that appear while the drum is away are asked; a drum there that
// answers from its OS is not taken for the update program, and is what the
// run ends with when the drum's own ports stay away.
TEST(ReturningDrumNot, NewPortsThatAnswerAsAnotherProgramAreNotTakenAndSaid)
{
    App();
    Emulator::CEmulator drum(NeverBackAfterItsReboot());
    const Bytes image = DefaultImage();
    CTool tool(image, Timings(3000));
    ASSERT_TRUE(tool.Connect());

    ASSERT_TRUE(tool.engine->StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return tool.log.Saw(kWaiting); }, 10s));
    auto otherOptions = EmulatorOptions(0);
    otherOptions.deviceName = "Another Drum";
    Emulator::CEmulator other(otherOptions);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !tool.engine->IsBusy(); }, 10s));

    EXPECT_GE(other.Received("CQryVersion"), 1u) << "the new ports were not asked";
    EXPECT_EQ(other.Received("CQryProtocol"), 0u);
    EXPECT_EQ(tool.log.StatusLine(), "ERROR: Synth is still not in update mode after reboot.");
}

}  // namespace
