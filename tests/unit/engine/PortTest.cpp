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
using namespace std::chrono_literals;
namespace Virtual = Platform::MIDI::Virtual;

namespace {

constexpr int kType = 5;

TEST(AppPort, DescribesItsDeviceAndIsAlwaysOpen)
{
    // The port's answer watch is a toolkit timer, which wants the toolkit
    // set up first (Windows' timers hang without it), as in any program.
    TestLoop::Init();
    CPort port;
    ASSERT_NE(port.GetDevice(), nullptr);
    EXPECT_EQ(port.GetDevice()->GetName(), "Device");
    EXPECT_EQ(port.GetDevice(), CPort().GetDevice());
    EXPECT_TRUE(port.IsOpen());
}

// A stream attached closes the one before it at once, so that its devices
// open again (the bus, as winmm, has one user per device); what the earlier
// stream still had in flight is dropped. The port frees the last one.
TEST(AppPort, ClosesTheStreamBeforeTheNextAndDropsWhatItReceived)
{
    TestLoop::Init();
    auto source = Virtual::CreateInput("Port In");
    CSinkLog log;
    auto output = Virtual::CreateOutput("Port Out", log.AsSink());
    const int baseline = CMIDIBuffer::LiveCount();
    auto* port = new CPort;
    auto protocol = std::make_unique<CTestProtocol>(port, kType);
    Tarn::Port::CPortMIDICapture capture;
    CTestProtocol(&capture, kType).SendRaw(2, {});
    CTestProtocol(&capture, kType).SendRaw(4, {});

    auto* first = new CStream(Ports("Port In", "Port Out"), port, -1);
    EXPECT_EQ(port->SetStream(first), first);
    // Received, but not yet handed on when the next stream comes.
    source->Inject(capture.Sent()[0]);
    source->Drain();
    auto* second = new CStream(Ports("Port In", "Port Out"), port, -1);
    EXPECT_FALSE(second->HasInput() || second->HasOutput()) << "the bus lets a device be opened twice";
    port->SetStream(nullptr);
    EXPECT_EQ(port->GetStream(), nullptr);
    EXPECT_EQ(CMIDIBuffer::LiveCount(), baseline) << "the first stream is still open";
    delete second;

    port->SetStream(new CStream(Ports("Port In", "Port Out"), port, -1));
    ASSERT_TRUE(port->GetStream()->HasInput() && port->GetStream()->HasOutput());
    source->Inject(capture.Sent()[1]);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !protocol->frames.empty(); }));
    TestLoop::PumpUntilHandled(*port);
    ASSERT_EQ(protocol->frames.size(), 1u);
    EXPECT_EQ(protocol->frames[0].msgId, 4u);

    protocol.reset();
    delete port;
    EXPECT_EQ(CMIDIBuffer::LiveCount(), baseline);
}

// The instrument only answers: a query or a request on the input is our own
// frame come back. It is dispatched like any frame; the port tells only
// when no answer has followed it within the wait.
TEST(AppPort, AQueryOrRequestOnItsInputIsOurOwnFrameComingBack)
{
    TestLoop::Init();
    auto source = Virtual::CreateInput("Loop In");
    constexpr int kWaitMs = 20;
    for (const char* proto : {"ctrl", "it", "ui"}) {
        for (const std::string& name : Tarn::Text::ClassNames(proto)) {
            SCOPED_TRACE(std::string(proto) + " " + name);
            const auto frame = Tarn::Text::EncodeMessage(proto, name, {});
            ASSERT_TRUE(frame.ok) << frame.error;
            CPort port;
            CTestProtocol protocol(&port, frame.frame[4]);
            int heard = 0;
            port.OnOwnFrame(kWaitMs, [&] { ++heard; });
            port.SetStream(new CStream(Ports("Loop In", ""), &port, -1));
            source->Inject(frame.frame);
            source->Drain();
            TestLoop::PumpUntilHandled(port);
            EXPECT_EQ(protocol.frames.size(), 1u);
            TestLoop::PumpFor(std::chrono::milliseconds(3 * kWaitMs));
            // A query's or a request's name says it: the instrument sends neither.
            const bool ours = name.rfind("CQry", 0) == 0 || name.rfind("CReq", 0) == 0;
            EXPECT_EQ(port.HearsItself(), ours);
            EXPECT_EQ(heard, ours ? 1 : 0);
        }
    }
}

// While nothing has answered on the ports, echoes that no answer follows
// are told, the wait counted from the first of them. Once something has
// answered, echoes are a soft thru's and never told: the same drum on
// devices opened anew keeps that; ports chosen again start afresh.
TEST(AppPort, EchoesAreALoopOnlyUntilSomethingAnswers)
{
    TestLoop::Init();
    auto source = Virtual::CreateInput("Thru In");
    auto source2 = Virtual::CreateInput("Thru In 2");
    const auto query = Tarn::Text::EncodeMessage("ctrl", "CQryVersion", {});
    const auto reply = Tarn::Text::EncodeMessage("ctrl", "CRpyVersion", {});
    ASSERT_TRUE(query.ok && reply.ok);
    constexpr auto kWait = 100ms;
    CPort port;
    std::vector<std::chrono::steady_clock::time_point> heard;
    port.OnOwnFrame(static_cast<int>(kWait.count()),
                    [&] { heard.push_back(std::chrono::steady_clock::now()); });
    auto feed = [&](Virtual::CSource& input, const Bytes& frame) {
        input.Inject(frame);
        input.Drain();
        TestLoop::PumpUntilHandled(port);
    };
    // Echoes without an answer for three waits, or until they are told:
    // how many times they were told, two waits later.
    auto echoes = [&](Virtual::CSource& input) {
        const size_t before = heard.size();
        for (int i = 0; i < 12 && heard.size() == before; ++i) {
            feed(input, query.frame);
            TestLoop::PumpFor(kWait / 4);
        }
        TestLoop::PumpFor(2 * kWait);
        return heard.size() - before;
    };

    // Nothing answers: a loop, named once, a wait after the first echo.
    port.SetStream(new CStream(Ports("Thru In", ""), &port, -1));
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(echoes(*source), 1u);
    EXPECT_GE(heard[0] - first, kWait);
    EXPECT_TRUE(port.HearsItself());

    // Ports chosen again: an echo and its answer, and from then on echoes
    // alone are no loop, also on the same drum's devices opened anew.
    port.SetStream(new CStream(Ports("Thru In 2", ""), &port, -1));
    EXPECT_FALSE(port.HearsItself());
    feed(*source2, query.frame);
    feed(*source2, reply.frame);
    EXPECT_EQ(echoes(*source2), 0u);
    ASSERT_TRUE(port.ReattachDrum(std::make_unique<CStream>(Ports("Thru In", ""), &port, -1)));
    EXPECT_EQ(echoes(*source), 0u);

    // Chosen again, the ports have answered nothing yet.
    port.SetStream(new CStream(Ports("Thru In 2", ""), &port, -1));
    EXPECT_EQ(echoes(*source2), 1u);
}

}  // namespace
