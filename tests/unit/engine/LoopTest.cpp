// The tool's own frames coming back on its input. A drum with soft thru
// echoes every frame and still answers: the update goes through. A loop
// (a loop-back port, a thru led back with no drum behind it) only echoes:
// while nothing has answered on the ports, the tool names it once the
// awaited answer has not followed the echo in time, and ends the run as
// after a failure of its ports.

#include <gtest/gtest.h>

#include "platform/midi/VirtualBus.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

const std::string kTimeout = "ERROR: Timeout: No reply from drum. Please try again.";
const std::string kLoop =
    "ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports.";

// The product's timings: the loop is named 2000 ms after the echo, long
// before the 20-second reply time-out.
TEST(MidiLoop, ALoopBackPortIsNamedWithinThreeSeconds)
{
    App();
    auto loop = Platform::MIDI::Virtual::CreateEcho("MIDI Loop");
    CPort port;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = ports.m_outName = "MIDI Loop";
    port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    CProgressLog log;
    CUpdateEngine engine(&log, &port, CEngineTimings{});
    const auto ends = HearEnds(engine);
    const Bytes image = DefaultImage(4096);
    ASSERT_TRUE(engine.CheckImage(image.data(), static_cast<uint32_t>(image.size())));

    const auto start = std::chrono::steady_clock::now();
    engine.OnConnect();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !engine.IsBusy(); }, 3s)) << log.StatusLine();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"message:" + kLoop});
    EXPECT_FALSE(log.Saw("enable:1"));
    EXPECT_EQ(engine.GetState(), CUpdateEngine::Stopped);
    EXPECT_TRUE(ends->Failed());
    EXPECT_EQ(ends->Failure(), kLoop);
    EXPECT_TRUE(port.HearsItself());
    // As after a port that failed: the application offers the ports again.
    EXPECT_EQ(ends->PortsFailed(), 1);
    ASSERT_TRUE(ends->ends.back().cause);
    EXPECT_EQ(ends->ends.back().cause->kind, Brisa::Port::CFailure::EKind::Loop);
}

// Every frame comes back ahead of its answer, the reboot requests too: the
// image arrives byte for byte and the new OS is verified.
TEST(MidiLoop, ADrumWithSoftThruIsUpdated)
{
    App();
    auto options = EmulatorOptions(0);
    options.instrumentFaults.thru = true;
    Emulator::CEmulator emulator(options);
    const Bytes image = DefaultImage(16384);
    CTool tool(image);
    ASSERT_TRUE(tool.Connect()) << tool.log.StatusLine();
    EXPECT_EQ(tool.log.StatusLine(), "Your current OS is v2.00.");
    ASSERT_TRUE(tool.Update()) << tool.log.StatusLine();
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_FALSE(tool.ends->Failed());
    EXPECT_TRUE(tool.port.HearsItself());
    EXPECT_EQ(emulator.Flash(0x8000, 16384), StandInOs(16384, 300, 222));
    EXPECT_EQ(emulator.InstalledOs(), (Emulator::CVersion{300, 222}));
    // Nothing is left waiting to name a loop afterwards.
    TestLoop::PumpFor(300ms);
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
}

// A drum with soft thru that falls silent during the transfer has answered
// before: its echoes are no loop, and the block waits its whole reply time.
TEST(MidiLoop, ASoftThruDrumThatFallsSilentDuringTheTransferTimesOut)
{
    App();
    auto options = EmulatorOptions(4);
    options.instrumentFaults.thru = true;
    options.faults.push_back(*Emulator::ParseFault("CReqXfrData@5+:drop"));
    Emulator::CEmulator emulator(options);
    CEngineTimings timings = FastTimings(1500);
    timings.loopAnswerMs = 300;
    CTool tool(DefaultImage(16384), timings);
    ASSERT_TRUE(tool.Connect()) << tool.log.StatusLine();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(tool.Update(10s)) << tool.log.StatusLine();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(tool.log.StatusLine(), kTimeout);
    EXPECT_EQ(tool.DriverState(), CITProtocol::XfrFailed);
    EXPECT_EQ(tool.ends->PortsFailed(), 0);
    EXPECT_EQ(emulator.Received("CReqXfrData"), 5u);
    EXPECT_FALSE(tool.log.Saw("message:" + kLoop));
}

// With the product's timings: a soft-thru drum whose erase takes 5 s echoes
// the request at once and answers late, and is updated.
TEST(MidiLoop, ASoftThruDrumWithASlowEraseIsUpdated)
{
    App();
    auto options = EmulatorOptions(4);
    options.instrumentFaults.thru = true;
    options.faults.push_back(*Emulator::ParseFault("CAckErase@1:delay=5000"));
    Emulator::CEmulator emulator(options);
    const Bytes image = DefaultImage(16384);
    CTool tool(image, CEngineTimings{});
    ASSERT_TRUE(tool.Connect()) << tool.log.StatusLine();
    ASSERT_TRUE(tool.Update(60s)) << tool.log.StatusLine();
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(emulator.InstalledOs(), (Emulator::CVersion{300, 222}));
    EXPECT_TRUE(tool.port.HearsItself());
}

}  // namespace
