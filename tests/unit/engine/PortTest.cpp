// The application port: the streams it is given and how it describes the
// instrument to the engine.

#include <gtest/gtest.h>

#include <memory>

#include "engine/Port.h"
#include "tarn/port/PortCapture.h"
#include "tarn/text/FrameText.h"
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

// The instrument only answers: a query or a request on the input is our own
// frame come back. The port says so once; from then on it believes nothing
// of that stream, until another is attached.
TEST(AppPort, AQueryOrRequestOnItsInputIsOurOwnFrameComingBack)
{
    TestLoop::Init();
    auto source = Virtual::CreateInput("Loop In");
    auto source2 = Virtual::CreateInput("Loop In 2");
    Tarn::Port::CPortMIDICapture capture;
    CTestProtocol(&capture, kType).SendRaw(2, {});
    const Bytes marker = capture.Sent()[0];

    for (const char* proto : {"ctrl", "it", "ui"}) {
        for (const std::string& name : Tarn::Text::ClassNames(proto)) {
            SCOPED_TRACE(std::string(proto) + " " + name);
            const auto frame = Tarn::Text::EncodeMessage(proto, name, {});
            ASSERT_TRUE(frame.ok) << frame.error;
            CPort port;
            CTestProtocol protocol(&port, kType);
            int heard = 0;
            port.OnOwnFrame([&] { ++heard; });
            port.SetStream(new CStream(Ports("Loop In", ""), &port, -1));
            source->Inject(frame.frame);
            source->Inject(marker);
            source->Drain();
            TestLoop::PumpUntilHandled(port);
            // A query's or a request's name says it: the instrument sends neither.
            const bool ours = name.rfind("CQry", 0) == 0 || name.rfind("CReq", 0) == 0;
            if (!ours) {
                EXPECT_EQ(protocol.frames.size(), 1u);
                EXPECT_EQ(heard, 0);
                EXPECT_FALSE(port.HearsItself());
                continue;
            }
            EXPECT_EQ(heard, 1);
            EXPECT_TRUE(port.HearsItself());
            EXPECT_TRUE(protocol.frames.empty());  // nothing after it is dispatched

            // Another stream is heard again.
            port.SetStream(new CStream(Ports("Loop In 2", ""), &port, -1));
            EXPECT_FALSE(port.HearsItself());
            source2->Inject(marker);
            source2->Drain();
            TestLoop::PumpUntilHandled(port);
            EXPECT_EQ(protocol.frames.size(), 1u);
            EXPECT_EQ(heard, 1);
        }
    }
}

}  // namespace
