// How a run ends, as a program without a window learns it: the engine's
// listener hears the end once, finished or with the text of the failure
// that ended it rather than one said after it; the engine tells the same
// when asked.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tests/support/EngineTestSupport.h"

// Rows name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace EngineTest;

namespace {

const char* const kTimeout = "ERROR: Timeout: No reply from drum. Please try again.";

CSection Os(uint32_t size) { return {0, 300, 222, 0x8000, StandInOs(size, 300, 222)}; }

struct OutcomeCase {
    const char* name;
    std::vector<std::string> faults;
    uint32_t osSize = 16384;
    int replyTimeoutMs = 3000;
    std::string failure;    // empty: the update ends well
    std::string lastShown;  // the status line at the end, when it differs from the failure
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class RunOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunOutcome, TheFailureThatEndedTheRun)
{
    const OutcomeCase& c = GetParam();
    App();
    auto options = EmulatorOptions(4);
    for (const auto& text : c.faults)
        options.faults.push_back(*Emulator::ParseFault(text));
    Emulator::CEmulator emulator(options);
    CTool tool(BuildImage({Os(c.osSize)}), FastTimings(c.replyTimeoutMs));
    const auto& ends = tool.ends;
    ASSERT_TRUE(tool.Connect());
    EXPECT_TRUE(ends->ends.empty());

    bool failedOnTheWay = false;
    tool.log.events.clear();
    const auto image = BuildImage({Os(c.osSize)});
    ASSERT_TRUE(tool.engine->StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    const std::string last = c.lastShown.empty() ? c.failure : c.lastShown;
    TestLoop::PumpUntil(
        [&] {
            if (c.failure.empty())
                failedOnTheWay |= ends->Failed();
            return c.failure.empty() ? !tool.engine->IsBusy() : tool.log.StatusLine() == last;
        },
        10s);
    // What follows the end (a late answer, a repeated one) ends nothing more.
    TestLoop::PumpFor(std::chrono::milliseconds(c.replyTimeoutMs + 500));
    ASSERT_EQ(ends->ends.size(), 1u);
    EXPECT_EQ(ends->ends[0].finished, c.failure.empty());
    EXPECT_EQ(ends->ends[0].failure, c.failure);

    if (c.failure.empty()) {
        EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
        EXPECT_FALSE(failedOnTheWay);
        EXPECT_FALSE(ends->Failed());
        EXPECT_EQ(ends->Failure(), "");
    } else {
        EXPECT_EQ(tool.log.StatusLine(), last);
        EXPECT_TRUE(ends->Failed());
        EXPECT_EQ(ends->Failure(), c.failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RunOutcome,
    ::testing::Values(
        // The driver fails on the repeated answer while it hands the display
        // back, and still reports the finished transfer: no end.
        OutcomeCase{.name = "LastAckTwice", .faults = {"CAckXfrEnd:duplicate"}},
        OutcomeCase{.name = "DriverFailsAndFailsAgain",
                    .faults = {"CAckXfrData@42:duplicate"},
                    .osSize = 4158,
                    .failure = "Unexpected CAckXfrData message. State seems broken (15).",
                    .lastShown = "Unexpected CAckXfrEnd message. State seems broken (2)."},
        OutcomeCase{.name = "EngineStopsAndStopsAgain",
                    .faults = {"CRpyVersion@1:duplicate"},
                    .failure = "Unexpected CRpyVersion message. State seems broken (10).",
                    .lastShown = "Unexpected CRpyProtocol message. State seems broken (1)."},
        OutcomeCase{.name = "AnswerAfterTheTimeOut",
                    .faults = {"CAckXfrData@2:delay=2000"},
                    .replyTimeoutMs = 1000,
                    .failure = kTimeout,
                    .lastShown = "Unexpected CAckXfrData message. State seems broken (2)."}),
    [](const auto& p) { return std::string(p.param.name); });

// The driver gave up first; a reply the engine does not expect then stops
// the engine too, but the driver's failure ended the run.
TEST(RunOutcome, EngineStoppingAfterTheDriverGaveUpKeepsTheDriversText)
{
    App();
    auto options = EmulatorOptions(4);
    options.faults.push_back(*Emulator::ParseFault("CAckErase@1:negative=5"));
    Emulator::CEmulator emulator(options);
    CTool tool(DefaultImage(4096));
    const auto& ends = tool.ends;
    ASSERT_TRUE(tool.Connect());
    ASSERT_TRUE(tool.Update());
    const std::string refused = "ERROR: Instrument refused to erase block 8 (result 5).";
    ASSERT_EQ(tool.log.StatusLine(), refused);
    EXPECT_TRUE(ends->Failed());
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Transferring);

    Tarn::Protocol::Ctrl::CRpyVersion stray(tool.engine.get());
    tool.engine->OnRpyVersion(stray);
    EXPECT_EQ(tool.log.StatusLine(), "Unexpected CRpyVersion message. State seems broken (12).");
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Stopped);
    EXPECT_EQ(ends->Failure(), refused);
    ASSERT_EQ(ends->ends.size(), 1u);
    EXPECT_EQ(ends->ends[0].failure, refused);
}

// A run that ends before the update: the version dialogue's time-out ends
// it, and connecting again begins the next, which is told on its own.
TEST(RunOutcome, EachRunIsToldOnceFromTheVersionDialogueOn)
{
    App();
    auto options = EmulatorOptions(4);
    options.faults.push_back(*Emulator::ParseFault("CRpyVersionSpec@1:drop"));
    Emulator::CEmulator emulator(options);
    CTool tool(DefaultImage(4096), FastTimings(1000));
    const auto& ends = tool.ends;
    ASSERT_TRUE(tool.Connect());
    ASSERT_EQ(ends->ends.size(), 1u);
    EXPECT_FALSE(ends->ends[0].finished);
    EXPECT_EQ(ends->ends[0].failure, kTimeout);

    ASSERT_TRUE(tool.Connect());
    EXPECT_NE(tool.engine->GetState(), CUpdateEngine::Stopped);
    EXPECT_EQ(ends->ends.size(), 1u);
    ASSERT_TRUE(tool.Update());
    ASSERT_EQ(ends->ends.size(), 2u);
    EXPECT_TRUE(ends->ends[1].finished);
    EXPECT_EQ(ends->ends[1].failure, "");
}

}  // namespace
