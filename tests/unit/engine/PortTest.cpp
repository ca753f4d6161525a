// The application port: the streams it is given and how it describes the
// instrument to the engine.

#include <gtest/gtest.h>

#include <memory>

#include "engine/Port.h"
#include "tarn/port/PortCapture.h"
#include "tests/support/MidiTestSupport.h"
#include "tests/support/PortTestSupport.h"
#include "tests/support/TestLoop.h"

using namespace Brisa::MIDI;
using namespace MidiTest;
namespace Virtual = Platform::MIDI::Virtual;

namespace {

constexpr int kType = 5;

TEST(AppPort, DescribesItsDeviceAndIsAlwaysOpen)
{
    CPort port;
    ASSERT_NE(port.GetDevice(), nullptr);
    EXPECT_EQ(port.GetDevice()->GetName(), "Device");
    EXPECT_EQ(port.GetDevice(), CPort().GetDevice());
    EXPECT_TRUE(port.IsOpen());
}

TEST(AppPort, FreesEveryStreamItWasGiven)
{
    TestLoop::Init();
    auto source = Virtual::CreateInput("Port In");
    auto second = Virtual::CreateInput("Port In 2");
    CSinkLog log;
    auto output = Virtual::CreateOutput("Port Out", log.AsSink());
    const int baseline = CMIDIBuffer::LiveCount();
    auto* port = new CPort;
    auto protocol = std::make_unique<CTestProtocol>(port, kType);
    auto* first = new CStream(Ports("Port In", ""), port, -1);
    EXPECT_EQ(port->SetStream(first), first);
    port->SetStream(new CStream(Ports("Port In 2", "Port Out"), port, -1));
    EXPECT_EQ(CMIDIBuffer::LiveCount(), baseline + 2 * CStream::kRingSize);

    // The first stream stays alive and still delivers.
    Tarn::Port::CPortMIDICapture capture;
    CTestProtocol(&capture, kType).SendRaw(2, {});
    source->Inject(capture.Sent()[0]);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return protocol->frames.size() == 1; }));

    protocol.reset();
    delete port;
    EXPECT_EQ(CMIDIBuffer::LiveCount(), baseline);
}

}  // namespace
