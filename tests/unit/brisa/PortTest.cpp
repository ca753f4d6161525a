#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisa/port/Port.h"
#include "tarn/port/Checksum.h"
#include "tarn/port/PortCapture.h"
#include "tests/support/MidiTestSupport.h"
#include "tests/support/PortTestSupport.h"
#include "tests/support/SentinelTimer.h"
#include "tests/support/TestLoop.h"

using namespace Brisa::MIDI;
using namespace MidiTest;
using namespace std::chrono_literals;
using Brisa::Port::CPortMIDI;
using Brisa::Port::CTimeoutHandler;
namespace Virtual = Platform::MIDI::Virtual;

namespace {

constexpr int kType = 5;

// The frames a protocol of type kType writes for these payloads.
std::vector<Bytes> Frames(const std::vector<std::pair<uint8_t, Bytes>>& messages)
{
    Tarn::Port::CPortMIDICapture capture;
    CTestProtocol protocol(&capture, kType);
    for (const auto& [id, payload] : messages)
        protocol.SendRaw(id, payload, 4096);
    return capture.Sent();
}

class PortTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestLoop::Init(); }

    std::unique_ptr<Virtual::CSource> m_source = Virtual::CreateInput("Port In");
    CSinkLog m_log;
    std::unique_ptr<Virtual::COutput> m_output = Virtual::CreateOutput("Port Out", m_log.AsSink());
};

TEST_F(PortTest, SentFramesReachTheDeviceByteExact)
{
    CPortMIDI port;
    CStream stream(Ports("", "Port Out"), &port, -1);
    port.SetStream(&stream);
    CTestProtocol protocol(&port, kType);

    const std::vector<std::pair<uint8_t, Bytes>> messages = {
        {0, {}}, {2, Bytes(50, 0x11)}, {4, Bytes(119, 0x7F)},  // the last one is 128 bytes long
    };
    for (const auto& [id, payload] : messages)
        protocol.SendRaw(id, payload);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_log.Count() >= 3; }));
    const auto expected = Frames(messages);
    EXPECT_EQ(expected[2].size(), 128u);
    EXPECT_EQ(m_log.Messages(), expected);
    port.SetStream(nullptr);
}

TEST_F(PortTest, ReceivedFramesReachTheirProtocolOnTheGuiThread)
{
    CPortMIDI port;
    CStream stream(Ports("Port In", ""), &port, -1);
    port.SetStream(&stream);
    CTestProtocol protocol(&port, kType);

    const auto good = Frames({{2, {1, 2, 3}}, {7, Bytes(2100, 0x22)}, {4, {}}});
    Bytes badCrc = good[0];
    badCrc[badCrc.size() - 2] ^= 0x01;
    Bytes otherType = good[0];
    otherType[4] = 9;  // no protocol registered; checksum no longer matters

    // The 2100-byte frame spans two buffers and is dropped as two broken
    // halves; frames either side of it are untouched.
    for (const Bytes& f : {good[0], badCrc, otherType, good[1], good[2]})
        m_source->Inject(f);
    m_source->Drain();
    TestLoop::PumpUntilHandled(port);

    ASSERT_EQ(protocol.frames.size(), 2u);
    EXPECT_EQ(protocol.frames[0].msgId, 2u);
    EXPECT_EQ(protocol.frames[0].payload, (Bytes{1, 2, 3}));
    EXPECT_EQ(protocol.frames[1].msgId, 4u);
    EXPECT_TRUE(protocol.frames[1].payload.empty());
    for (const auto& f : protocol.frames)
        EXPECT_EQ(f.thread, std::this_thread::get_id());
    port.SetStream(nullptr);
}

TEST_F(PortTest, BufferFlaggedInvalidIsStillCheckedAsAFrame)
{
    CPortMIDI port;
    CTestProtocol protocol(&port, kType);
    const Bytes frame = Frames({{6, {9, 8}}})[0];
    port.AddPendingEvent(CEventSysEx(frame.data(), static_cast<int32_t>(frame.size()), false));
    const Bytes runt = {0xF0, 0x7D};  // shorter than any frame
    port.AddPendingEvent(CEventSysEx(runt.data(), 2, false));
    port.AddPendingEvent(CEventSysEx(nullptr, 0, true));
    TestLoop::PumpUntilHandled(port);
    ASSERT_EQ(protocol.frames.size(), 1u);
    EXPECT_EQ(protocol.frames[0].msgId, 6u);
    EXPECT_EQ(protocol.frames[0].payload, (Bytes{9, 8}));
}

// Frames that arrived before DropArrivedSoFar are dropped when their events
// are delivered, whenever that is; later ones are dispatched.
TEST_F(PortTest, FramesThatArrivedBeforeTheDropAreDropped)
{
    CPortMIDI port;
    CTestProtocol protocol(&port, kType);
    const auto frames = Frames({{2, {1}}, {4, {2}}, {6, {3}}});
    const CEventSysEx early(frames[0].data(), static_cast<int32_t>(frames[0].size()), true);
    port.AddPendingEvent(CEventSysEx(frames[1].data(), static_cast<int32_t>(frames[1].size()), true));
    port.DropArrivedSoFar();
    port.AddPendingEvent(early);  // queued later, arrived earlier
    port.AddPendingEvent(CEventSysEx(frames[2].data(), static_cast<int32_t>(frames[2].size()), true));
    TestLoop::PumpUntilHandled(port);
    ASSERT_EQ(protocol.frames.size(), 1u);
    EXPECT_EQ(protocol.frames[0].msgId, 6u);
}

TEST_F(PortTest, SendingWithoutAStreamOrAFinishedFrameSendsNothing)
{
    CPortMIDI port;
    CTestProtocol protocol(&port, kType);
    uint8_t buffer[16] = {};
    Tarn::Port::CBitStream s(buffer, Tarn::Port::CByteCount(sizeof buffer));
    EXPECT_EQ(port.Send(&protocol, s), -1);
    port.SendWait(&protocol, s);

    CStream stream(Ports("", "Port Out"), &port, -1);
    port.SetStream(&stream);
    protocol.SendRaw(2, Bytes(20, 1), 16);  // does not fit: the encode fails
    protocol.SendRaw(4, {});
    // The device plays its messages in order: had the first gone out, it
    // would be there before the second.
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_log.Count() >= 1; }));
    EXPECT_EQ(m_log.Messages(), Frames({{4, {}}}));
    port.SetStream(nullptr);
}

TEST_F(PortTest, WaitingSendReturnsAfterPlayOut)
{
    CPortMIDI port;
    CStream stream(Ports("", "Port Out"), &port, -1);
    port.SetStream(&stream);
    CTestProtocol protocol(&port, kType);
    const Bytes frame = Frames({{2, {5}}})[0];
    Bytes buffer = frame;
    Tarn::Port::CBitStream s(buffer.data(), Tarn::Port::CByteCount(buffer.size()));
    s.SetPos(static_cast<uint32_t>(frame.size() * 8));
    port.SendWait(&protocol, s);
    EXPECT_EQ(m_log.Messages(), std::vector<Bytes>{frame});
    port.SetStream(nullptr);
}

class CFailureLog final : public Brisa::Port::IPortFailure {
public:
    void OnPortFailure(const Brisa::Port::CFailure& f) override { texts.push_back(f.Text().utf8_string()); }
    std::vector<std::string> texts;
};

// The stream's failures reach the port's listener as the user's texts, on
// the GUI thread; what the failed stream still delivers is not dispatched
// until another is attached. A stream that is not attached fails unheard.
TEST_F(PortTest, FailuresOfTheAttachedStreamReachTheListenerAndEndItsInput)
{
    CPortMIDI port;
    CFailureLog listener;
    port.SetFailureListener(&listener);
    auto otherOutput = Virtual::CreateOutput("Port Other", [](const uint8_t*, size_t) {});
    CStream other(Ports("", "Port Other"), &port, -1);
    CStream stream(Ports("Port In", "Port Out"), &port, -1);
    port.SetStream(&stream);
    CTestProtocol protocol(&port, kType);
    const Bytes frame = Frames({{2, {1}}})[0];

    otherOutput.reset();
    other.PostSysEx(CSysExData(frame.data(), static_cast<int32_t>(frame.size())));
    m_source->Inject(frame);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return protocol.frames.size() == 1; }));
    m_output.reset();
    protocol.SendRaw(2, {1});
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return listener.texts.size() >= 2; }));
    m_source->Inject(frame);
    m_source->Drain();
    TestLoop::PumpUntilHandled(port);
    EXPECT_EQ(protocol.frames.size(), 1u);
    m_source.reset();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return listener.texts.size() >= 3; }));
    TestLoop::PumpUntilHandled(port);

    EXPECT_EQ(listener.texts,
              (std::vector<std::string>{
                  "ERROR: MIDI port \"Port Out\" has gone away.",  // the device went
                  "ERROR: MIDI port \"Port Out\" has gone away.",  // the message sent after it
                  "ERROR: MIDI port \"Port In\" has gone away.",
              }));
    // Other refusals give the MIDI system's reason.
    EXPECT_EQ(
        Brisa::Port::CFailure::From(CEventMIDIFailure(&stream, CEventMIDIFailure::EKind::Refused, "Port Out",
                                                      Platform::MIDI::kTimedOut, "Too slow."))
            .Text(),
        "ERROR: MIDI output \"Port Out\" refused a message: Too slow.");

    auto next = Virtual::CreateInput("Port In Again");
    CStream again(Ports("Port In Again", ""), &port, -1);
    port.SetStream(&again);
    next->Inject(frame);
    EXPECT_TRUE(TestLoop::PumpUntil([&] { return protocol.frames.size() == 2; }));
    port.SetStream(nullptr);
}

// A device another program holds does not open: the listener hears it at
// once, the input's first, and what did open still works. The open's own
// reason is said for any other refusal.
TEST_F(PortTest, ADeviceThatWillNotOpenIsToldAtOnce)
{
    const std::string inUse =
        " is in use by another program. Close the program that uses it and choose the port again" +
        InUseEnd();
    const struct {
        bool holdIn, holdOut;
        std::string text;
    } rows[] = {
        {true, false, "ERROR: MIDI port \"Port In\"" + inUse},
        {false, true, "ERROR: MIDI port \"Port Out\"" + inUse},
        {true, true, "ERROR: MIDI port \"Port In\"" + inUse},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + (row.holdOut ? " (output held)" : ""));
        // The other program's hold on the devices.
        auto heldIn = row.holdIn ? OpenMIDIIn("Port In", nullptr) : nullptr;
        auto heldOut = row.holdOut ? OpenMIDIOut("Port Out", nullptr) : nullptr;
        ASSERT_EQ(heldIn != nullptr, row.holdIn);
        ASSERT_EQ(heldOut != nullptr, row.holdOut);
        CPortMIDI port;
        CFailureLog listener;
        port.SetFailureListener(&listener);
        CStream stream(Ports("Port In", "Port Out"), &port, -1);
        port.SetStream(&stream);
        EXPECT_EQ(stream.HasInput(), !row.holdIn);
        EXPECT_EQ(stream.HasOutput(), !row.holdOut);
        TestLoop::PumpUntilHandled(port);
        EXPECT_EQ(listener.texts, std::vector<std::string>{row.text});
        ASSERT_NE(port.GetStreamFailure(), nullptr);
        EXPECT_EQ(port.GetStreamFailure()->Text().utf8_string(), row.text);
        port.SetStream(nullptr);
    }
    // Released, they open for the next stream, which says nothing.
    CPortMIDI port;
    CFailureLog listener;
    port.SetFailureListener(&listener);
    CStream stream(Ports("Port In", "Port Out"), &port, -1);
    port.SetStream(&stream);
    EXPECT_TRUE(stream.HasInput() && stream.HasOutput());
    TestLoop::PumpUntilHandled(port);
    EXPECT_TRUE(listener.texts.empty());
    EXPECT_EQ(port.GetStreamFailure(), nullptr);
    port.SetStream(nullptr);

    EXPECT_EQ(Brisa::Port::CFailure::From(CEventMIDIFailure(nullptr, CEventMIDIFailure::EKind::OpenFailed,
                                                            "Port In", Platform::MIDI::kBadDeviceId,
                                                            "No such device."))
                  .Text(),
              "ERROR: MIDI port \"Port In\" could not be opened: No such device.");
}

// What a caller of Receive learns of a frame: the code names the first
// fault the check finds, and its text says it in words.
TEST(PortErrorTexts, EachRefusedFrameIsNamedByItsFault)
{
    CPortMIDI midi;
    CTestProtocol protocol(&midi, kType);
    const Bytes good = Frames({{2, {1, 2, 3}}})[0];
    Bytes badCrc = good;
    badCrc[badCrc.size() - 2] ^= 0x01;
    Bytes otherMaker = good;
    otherMaker[1] = 0x41;
    Bytes noSuchType = good;
    noSuchType[4] = 15;  // one past the last protocol type, with its checksum
    noSuchType[noSuchType.size() - 2] = Tarn::Port::FrameChecksum(noSuchType.data(), noSuchType.size() - 2);
    const Bytes runt = {0xF0, 0x7D, 0x7F, 0x00, 0xF7};
    const struct {
        const char* what;
        const Bytes& frame;
        const char* text;
    } rows[] = {{"good", good, "OK"},
                {"checksum", badCrc, "Message CRC error"},
                {"maker", otherMaker, "Not a Quorlin MIDI Message"},
                {"type", noSuchType, "Unknown protocol"},
                {"runt", runt, "Buffer size error"}};
    for (const auto& row : rows) {
        Tarn::Port::CBitStream stream(row.frame.data(), Tarn::Port::CByteCount(row.frame.size()));
        EXPECT_STREQ(midi.GetErrorText(midi.Receive(stream)), row.text) << row.what;
    }
    EXPECT_EQ(protocol.frames.size(), 1u) << "only the good frame is dispatched";
}

class CCountingTimeout final : public CTimeoutHandler {
public:
    void OnTimeout() override { ++fired; }
    int fired = 0;
};

class TimeoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestLoop::Init(); }
    CCountingTimeout m_timer;
};

TEST_F(TimeoutTest, StopWhenIdleDoesNothing)
{
    m_timer.StopTimeout();
    EXPECT_FALSE(m_timer.IsRunning());
    TestLoop::PumpPast(20ms);
    EXPECT_EQ(m_timer.fired, 0);
}

TEST_F(TimeoutTest, FiresOncePerStartAndNotAfterStop)
{
    ASSERT_TRUE(m_timer.StartTimeout(50));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_timer.fired > 0; }));
    TestLoop::PumpPast(100ms);  // a second period
    EXPECT_EQ(m_timer.fired, 1);
    EXPECT_FALSE(m_timer.IsRunning());

    ASSERT_TRUE(m_timer.StartTimeout(50));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_timer.fired > 1; }));
    EXPECT_EQ(m_timer.fired, 2);

    ASSERT_TRUE(m_timer.StartTimeout(50));
    m_timer.StopTimeout();
    TestLoop::PumpPast(100ms);
    EXPECT_EQ(m_timer.fired, 2);
}

TEST_F(TimeoutTest, StartingARunningTimerRestartsItsPeriod)
{
    ASSERT_TRUE(m_timer.StartTimeout(500));
    // Falls due just after the first period; the restart below moves the
    // timer at least 200 ms past that.
    TestSupport::CSentinelTimer pastFirstPeriod(510ms);
    TestLoop::PumpPast(200ms);
    ASSERT_EQ(m_timer.fired, 0);
    ASSERT_TRUE(m_timer.StartTimeout(500));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return pastFirstPeriod.Fired(); }));
    EXPECT_EQ(m_timer.fired, 0);
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_timer.fired > 0; }));
    TestLoop::PumpPast(100ms);
    EXPECT_EQ(m_timer.fired, 1);
}

}  // namespace
