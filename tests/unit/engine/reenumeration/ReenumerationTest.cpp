// A USB drum leaves the bus at each reboot request and comes back, early or
// late, under its own names or its update program's, with the product's
// timings (the 2500 ms wait after a reboot request among them), on each MIDI
// system's manner of leaving: JACK tells an open port that its device went;
// the ALSA sequencer tells it nothing and swallows what is sent (as when its
// announcement was missed); winmm tells it nothing and refuses what is sent
// with MMSYSERR_NODRIVER. Every case
// ends with the image installed, byte for byte, without the ports offered
// again.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

struct CReturn {
    const char* name;
    int backMs;  // after the ports went
    bool newNames;
    int leaveAfterMs = 0;   // after the reboot request
    int answerAfterMs = 0;  // after the ports are back
};

const CReturn kReturns[] = {
    {"Back0_1s", 100, false},
    {"Back1_5s", 1500, false},
    {"Back2_4s", 2400, false},
    {"Back2_6s", 2600, false},
    {"Back4s", 4000, false},
    {"Back6s", 6000, false},
    {"RenamedBack0_1s", 100, true},
    {"RenamedBack1_5s", 1500, true},
    {"RenamedBack2_4s", 2400, true},
    {"RenamedBack2_6s", 2600, true},
    {"RenamedBack4s", 4000, true},
    {"RenamedBack6s", 6000, true},
    // Still there when the wait ends, gone as the query is on its way.
    {"Leaves3sLate", 1000, false, 3000},
    // Its ports are there a second before its program listens.
    {"PortsASecondBeforeItAnswers", 2000, false, 0, 1000},
    {"RenamedPortsASecondBeforeItAnswers", 2000, true, 0, 1000},
};

class Reenumeration : public ::testing::TestWithParam<std::tuple<const char*, CReturn>> {};

TEST_P(Reenumeration, TheDrumIsFollowedAndUpdated)
{
    const auto& [system, r] = GetParam();
    App();
    CReturnStopwatch backToAnswer("ctrl CRpyVersion");
    auto options = EmulatorOptions(0);
    options.busSystem = system;
    options.reenumerate = Emulator::COptions::CReenumeration{
        std::chrono::milliseconds(r.backMs), r.newNames ? "Kettlor Updater" : "",
        std::chrono::milliseconds(r.leaveAfterMs), std::chrono::milliseconds(r.answerAfterMs)};
    options.portsChanged = [&](const std::string& name) {
        if (!name.empty())
            backToAnswer.Mark();
    };
    options.trace = [&](bool incoming, const Bytes& frame) {
        if (!incoming)
            backToAnswer.Heard(frame);
    };
    Emulator::CEmulator drum(options);
    constexpr uint32_t kOsSize = 4096;
    CTool tool(DefaultImage(kOsSize), CEngineTimings{});
    ASSERT_TRUE(tool.Connect()) << tool.log.StatusLine();
    const int portsFailedBefore = tool.ends->PortsFailed();

    ASSERT_TRUE(tool.Update(90s)) << tool.log.StatusLine();
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(drum.Flash(0x8000, kOsSize), StandInOs(kOsSize, 300, 222));
    EXPECT_EQ(drum.InstalledOs(), (Emulator::CVersion{300, 222}));
    EXPECT_EQ(drum.Mode(), 0);
    EXPECT_EQ(tool.ends->PortsFailed(), portsFailedBefore) << "the ports were offered again";
    ASSERT_NE(tool.port.GetStream(), nullptr);
    EXPECT_EQ(tool.port.GetStream()->GetOutName(), "Kettlor Emulator");

    const auto figures = backToAnswer.Figures();
    EXPECT_EQ(figures.size(), 2u) << "one return per reboot";
    std::string line;
    for (double ms : figures)
        line += " " + std::to_string(static_cast<int>(ms + 0.5)) + " ms";
    std::printf("%s, %s: ports back to the drum's answer:%s\n", system, r.name, line.c_str());
}

INSTANTIATE_TEST_SUITE_P(Systems, Reenumeration,
                         ::testing::Combine(::testing::Values("jack", "alsa", "winmm"),
                                            ::testing::ValuesIn(kReturns)),
                         [](const auto& param) {
                             return std::string(std::get<0>(param.param)) + "_" +
                                    std::get<1>(param.param).name;
                         });

}  // namespace
