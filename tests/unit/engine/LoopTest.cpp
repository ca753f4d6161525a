// The tool's own frames coming back on its input: a loop-back port, a drum
// whose MIDI thru is led back, a loop that appears during the transfer. The
// tool names the loop at once and ends the run as a time-out would.

#include <gtest/gtest.h>

#include "platform/midi/VirtualBus.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

const std::string kLoop =
    "ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports.";

// Long past the moment the loop is named, well short of the product's
// 20-second reply time-out.
constexpr auto kAtOnce = 5s;

TEST(MidiLoop, ALoopBackPortIsNamedAtOnce)
{
    App();
    auto loop = Platform::MIDI::Virtual::CreateEcho("MIDI Loop");
    CPort port;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = ports.m_outName = "MIDI Loop";
    port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    CProgressLog log;
    CUpdateEngine engine(&log, &port, CEngineTimings{});
    const Bytes image = DefaultImage(4096);
    ASSERT_TRUE(engine.CheckImage(image.data(), static_cast<uint32_t>(image.size())));

    engine.OnConnect();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !engine.IsBusy(); }, kAtOnce)) << log.StatusLine();
    EXPECT_EQ(log.Texts(), std::vector<std::string>{"message:" + kLoop});
    EXPECT_FALSE(log.Saw("enable:1"));
    EXPECT_EQ(engine.GetState(), CUpdateEngine::Stopped);
    EXPECT_TRUE(engine.HasFailed());
    EXPECT_EQ(engine.GetFailure(), kLoop);
    EXPECT_TRUE(port.HearsItself());
}

// The drum answers, but the echo of each frame comes first; its answers
// are not believed, and none of them adds a text after the loop's.
TEST(MidiLoop, ADrumBehindAThruLoopIsNotBelieved)
{
    App();
    auto options = EmulatorOptions(0);
    options.instrumentFaults.thru = true;
    Emulator::CEmulator emulator(options);
    CTool tool(DefaultImage(4096), FastTimings(20000));
    ASSERT_TRUE(tool.Connect());
    ASSERT_TRUE(emulator.WaitFor([&] { return emulator.Sent("CRpyVersionSpec") >= 1; }, kAtOnce));
    TestLoop::PumpFor(50ms);
    EXPECT_EQ(tool.log.Texts(), std::vector<std::string>{"message:" + kLoop});
    EXPECT_FALSE(tool.log.Saw("enable:1"));
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Stopped);
    EXPECT_EQ(tool.engine->GetFailure(), kLoop);
}

// A loop that appears while the driver waits for an acknowledgement: the
// driver gives up as after a time-out and the engine stays waiting for it;
// the drum's answers that follow change nothing.
TEST(MidiLoop, ALoopDuringTheTransferEndsItAsATimeOutWould)
{
    App();
    auto options = EmulatorOptions(4);
    // A slow fifth acknowledgement: room to lead the thru back meanwhile.
    options.faults.push_back(*Emulator::ParseFault("CAckXfrData@5:delay=300"));
    Emulator::CEmulator emulator(options);
    CTool tool(DefaultImage(16384), FastTimings(20000));
    ASSERT_TRUE(tool.Connect());
    const Bytes image = DefaultImage(16384);
    ASSERT_TRUE(tool.engine->StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return emulator.Received("CReqXfrData") >= 5; }, kAtOnce));
    Emulator::CInstrumentFaults thru;
    thru.thru = true;
    emulator.SetInstrumentFaults(thru);

    ASSERT_TRUE(TestLoop::PumpUntil([&] { return tool.engine->HasFailed(); }, kAtOnce))
        << tool.log.StatusLine();
    ASSERT_TRUE(emulator.WaitFor([&] { return emulator.Sent("CAckXfrData") >= 6; }, kAtOnce));
    TestLoop::PumpFor(50ms);
    EXPECT_EQ(tool.log.StatusLine(), kLoop);
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Transferring);
    EXPECT_EQ(tool.DriverState(), CITProtocol::XfrFailed);
    EXPECT_EQ(tool.engine->GetFailure(), kLoop);
    EXPECT_TRUE(tool.engine->IsBusy());
    EXPECT_EQ(emulator.Received("CReqXfrData"), 6u);
}

}  // namespace
