/*
 * Exercises CStream against virtual MIDI devices: input injected into a virtual source becomes
 * SysEx, short-message and failure events delivered to a CRecorder, while posted or sent SysEx
 * reaches a virtual output whose bytes CSinkLog records. Each test opens a stream by device names,
 * injects or posts, pumps the test loop until the recorder or log has seen enough, then checks
 * bytes, stream ids, ring state and CMIDIBuffer::LiveCount against the count taken in SetUp, so a
 * buffer leaked or freed too early shows up. CGatedOutput blocks its device's callback to keep
 * posted buffers pending for as long as a test needs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "brisa/midi/Stream.h"
#include "tests/support/MidiTestSupport.h"
#include "tests/support/TestLoop.h"

using namespace Brisa::MIDI;
using namespace MidiTest;
using namespace std::chrono_literals;
namespace Virtual = Platform::MIDI::Virtual;

namespace {

// Passed to every stream the fixture opens and expected back as each event's id.
constexpr int kStreamId = 42;

// An output device that holds every message until it is opened, so that
// posted buffers stay pending.
class CGatedOutput {
public:
    // The callback counts the arrival, wakes WaitHolding, then blocks until Open sets m_open, so
    // the first message is never finished and the messages posted after it stay queued.
    explicit CGatedOutput(const std::string& name)
        : m_device(Virtual::CreateOutput(name, [this](const uint8_t*, size_t) {
              std::unique_lock lock(m_lock);
              ++m_arrived;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_open; });
          }))
    {}
    // Opening first releases a callback that may still be blocked, before m_device, declared last
    // and so destroyed first among the members, is torn down.
    ~CGatedOutput() { Open(); }

    void Open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until the device holds a message.
    bool WaitHolding()
    {
        std::unique_lock lock(m_lock);
        // Returns false after 5 seconds with nothing arrived, so a test fails instead of hanging.
        return m_changed.wait_for(lock, 5s, [this] { return m_arrived > 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = false;
    std::unique_ptr<Virtual::COutput> m_device;
};

class StreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestLoop::Init(); }

    // Later checks compare the live buffer count against this value, so buffers held by anything
    // outside the stream do not count.
    void SetUp() override { m_baseline = CMIDIBuffer::LiveCount(); }

    // Ports builds settings that pick devices by name; the defaults match the virtual devices the
    // fixture members create.
    std::unique_ptr<CStream> Open(const wxString& in = "Stream In", const wxString& out = "Stream Out")
    {
        return std::make_unique<CStream>(Ports(in, out), &m_recorder, kStreamId);
    }

    bool WaitSysEx(size_t n)
    {
        return TestLoop::PumpUntil([&] { return m_recorder.sysex.size() >= n; });
    }

    // Delivered, and the resulting events dispatched.
    void Settle()
    {
        // Draining first makes sure everything injected has reached the stream before the loop is
        // pumped until the recorder has handled the events queued so far.
        m_source->Drain();
        TestLoop::PumpUntilHandled(m_recorder);
    }

    int m_baseline = 0;
    // Created with the fixture, before each test body, so the default device names already exist
    // when Open runs.
    std::unique_ptr<Virtual::CSource> m_source = Virtual::CreateInput("Stream In");
    CSinkLog m_log;
    // m_log is declared before m_output, so the log outlives the device that writes into it.
    std::unique_ptr<Virtual::COutput> m_output = Virtual::CreateOutput("Stream Out", m_log.AsSink());
    CRecorder m_recorder;
};

TEST_F(StreamTest, LongMessageArrivesInBufferSizedEventsInOrder)
{
    auto stream = Open();
    // With 2048-byte buffers, 5000 bytes split as 2048, 2048 and 5000 - 4096 = 904.
    const Bytes message = SysEx(5000);
    m_source->Inject(message);
    ASSERT_TRUE(WaitSysEx(3));
    Settle();

    ASSERT_EQ(m_recorder.sysex.size(), 3u);
    const size_t sizes[] = {2048, 2048, 904};
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        const auto& e = m_recorder.sysex[i];
        EXPECT_EQ(e.bytes.size(), sizes[i]);
        EXPECT_TRUE(e.valid);
        EXPECT_EQ(e.id, kStreamId);
        // Events are dispatched on the thread that pumps the test loop, not on the device's
        // thread.
        EXPECT_EQ(e.thread, std::this_thread::get_id());
        joined.insert(joined.end(), e.bytes.begin(), e.bytes.end());
    }
    EXPECT_EQ(joined, message);
}

TEST_F(StreamTest, IncompleteMessageIsDeliveredInvalidAndItsBufferReplaced)
{
    auto stream = Open();
    Bytes cut = SysEx(100);
    cut.back() = 0x90;  // a status byte cuts the message short
    m_source->Inject(cut);
    ASSERT_TRUE(WaitSysEx(1));
    Settle();

    // The delivered bytes are the 99 before the status byte, and the ring is full again with its
    // index moved to 1, which shows the cut buffer was replaced and the next one taken.
    ASSERT_EQ(m_recorder.sysex.size(), 1u);
    EXPECT_FALSE(m_recorder.sysex[0].valid);
    EXPECT_EQ(m_recorder.sysex[0].bytes, Bytes(cut.begin(), cut.end() - 1));
    EXPECT_EQ(stream->QueuedInputBuffers(), CStream::kRingSize);
    EXPECT_EQ(stream->GetRingIndex(), 1);

    // The ring keeps working after the replacement.
    m_source->Inject(SysEx(20));
    ASSERT_TRUE(WaitSysEx(2));
    EXPECT_TRUE(m_recorder.sysex[1].valid);
}

TEST_F(StreamTest, ElevenMessagesRunTheRingIndexRoundOnce)
{
    auto stream = Open();
    EXPECT_EQ(stream->GetRingIndex(), 0);
    // Each drained message moves the index on by one, wrapping at kRingSize.
    for (int i = 0; i < 11; ++i) {
        m_source->Inject(SysEx(30, static_cast<uint8_t>(i)));
        m_source->Drain();
        EXPECT_EQ(stream->GetRingIndex(), (i + 1) % CStream::kRingSize) << "after message " << i;
    }
    ASSERT_TRUE(WaitSysEx(11));
    Settle();
    ASSERT_EQ(m_recorder.sysex.size(), 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(m_recorder.sysex[i].bytes, SysEx(30, static_cast<uint8_t>(i)));
    EXPECT_EQ(stream->QueuedInputBuffers(), CStream::kRingSize);
}

TEST_F(StreamTest, ShortMessagesBecomeMsgEvents)
{
    auto stream = Open();
    // Two short messages in one injection: a three-byte note-on and a two-byte program change,
    // whose missing third byte reads as 0x00.
    m_source->Inject(Bytes{0x90, 0x40, 0x7F, 0xC2, 0x05});
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_recorder.shorts.size() >= 2; }));
    EXPECT_EQ(m_recorder.shorts[0].bytes, (std::array<uint8_t, 3>{0x90, 0x40, 0x7F}));
    EXPECT_EQ(m_recorder.shorts[1].bytes, (std::array<uint8_t, 3>{0xC2, 0x05, 0x00}));
    EXPECT_EQ(m_recorder.shorts[0].id, kStreamId);
    EXPECT_TRUE(m_recorder.sysex.empty());
}

TEST_F(StreamTest, DestructionWithQueuedBuffersPostsNothingAndFreesEverything)
{
    CGatedOutput gated("Gated Out");
    auto stream = Open("Stream In", "Gated Out");
    // Only the input ring holds buffers at first; each posted message adds one more.
    ASSERT_EQ(CMIDIBuffer::LiveCount(), m_baseline + CStream::kRingSize);

    // Half a message sits in the first ring buffer; five posted messages
    // wait behind the one the device is holding.
    constexpr int kPosted = 6;
    // Only 300 bytes of a 600-byte message arrive, leaving it unfinished in the first ring buffer.
    m_source->Inject(SysEx(600).data(), 300);
    m_source->Drain();
    for (int i = 0; i < kPosted; ++i)
        stream->PostSysEx(CSysExData(SysEx(40).data(), 40));
    ASSERT_TRUE(gated.WaitHolding());
    EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline + CStream::kRingSize + kPosted);

    // The gate opens once the destruction is under way: the input ring,
    // which goes first, is gone.
    std::thread opener([&] {
        // The count falls to kPosted once the ring buffers are freed but the posted ones are still
        // held; only then is the gate opened so destruction can take them back.
        while (CMIDIBuffer::LiveCount() > m_baseline + kPosted)
            std::this_thread::yield();
        gated.Open();
    });
    stream.reset();
    opener.join();

    TestLoop::PumpUntilHandled(m_recorder);
    // The half message never becomes an event, and every buffer, ring and posted alike, is freed.
    EXPECT_TRUE(m_recorder.sysex.empty());
    EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline);
}

struct SelectionCase {
    const char* in;
    const char* out;
    bool hasIn;
    bool hasOut;
};

TEST_F(StreamTest, OnlyExactlyNamedDevicesOpen)
{
    // An empty name, an unknown one and one differing only in letter case all leave that side
    // closed; ring buffers exist only when the input opens.
    const SelectionCase cases[] = {
        {"<Disabled>", "Stream Out", false, true}, {"Stream In", "<Disabled>", true, false},
        {"", "Stream Out", false, true},           {"No Such Port", "Stream Out", false, true},
        {"stream in", "Stream Out", false, true},  // letter case matters
        {"Stream In", "STREAM OUT", true, false},  {"", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " / " + c.out);
        m_recorder.sysex.clear();
        const size_t sentBefore = m_log.Count();
        auto stream = Open(c.in, c.out);
        EXPECT_EQ(stream->HasInput(), c.hasIn);
        EXPECT_EQ(stream->HasOutput(), c.hasOut);
        EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline + (c.hasIn ? CStream::kRingSize : 0));

        const Bytes message = SysEx(12);
        // Each case both posts and injects the same message, so the log grows by one only with an
        // output and the recorder gets one event only with an input.
        stream->PostSysEx(CSysExData(message.data(), 12));
        m_source->Inject(message);
        Settle();
        if (c.hasOut) {
            // Output delivery is asynchronous, so it is awaited; with no output nothing is awaited
            // and the exact count that follows shows nothing was sent.
            ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_log.Count() > sentBefore; }));
        }
        EXPECT_EQ(m_log.Count(), sentBefore + (c.hasOut ? 1 : 0));
        EXPECT_EQ(m_recorder.sysex.size(), c.hasIn ? 1u : 0u);
    }
}

TEST_F(StreamTest, TwoDevicesOfOneNameOpenTheLowerIndex)
{
    auto first = Virtual::CreateInput("Twin In");
    auto second = Virtual::CreateInput("Twin In");
    const int32_t index = FindMIDIInDevice("Twin In");
    ASSERT_GE(index, 0);
    // Proves that no lower index carries the name, that is, FindMIDIInDevice returned the lowest
    // one.
    for (int32_t i = 0; i < index; ++i) {
        Platform::MIDI::DeviceCaps caps{};
        ASSERT_EQ(Platform::MIDI::InGetDevCaps(static_cast<unsigned>(i), &caps), 0u);
        EXPECT_STRNE(caps.productName, "Twin In");
    }

    auto stream = Open("Twin In", "");
    // The second device's message goes in first; only the first device's message may arrive.
    second->Inject(SysEx(10, 2));
    second->Drain();
    first->Inject(SysEx(10, 1));
    first->Drain();
    TestLoop::PumpUntilHandled(m_recorder);
    ASSERT_EQ(m_recorder.sysex.size(), 1u);
    EXPECT_EQ(m_recorder.sysex[0].bytes, SysEx(10, 1));
}

TEST(SysExData, HoldsOnlyFramedMessages)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool held;
    };
    // Only data that starts with 0xF0 and ends with 0xF7 is held; the rest keeps its length but
    // has no data.
    const Case cases[] = {
        {"framed", {0xF0, 0x01, 0xF7}, true},  {"shortest", {0xF0, 0xF7}, true},
        {"no end", {0xF0, 0x01, 0x02}, false}, {"no start", {0x01, 0x02, 0xF7}, false},
        {"start only", {0xF0}, false},         {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto length = static_cast<int32_t>(c.bytes.size());
        const CSysExData data(c.bytes.data(), length);
        EXPECT_EQ(data.GetLength(), length);
        ASSERT_EQ(data.GetData() != nullptr, c.held);
        if (c.held) {
            EXPECT_EQ(Bytes(data.GetData(), data.GetData() + length), c.bytes);
        }

        // Copies share the body and outlive one another safely, the empty
        // ones as well.
        auto copy = std::make_unique<CSysExData>(data);
        EXPECT_EQ(copy->GetData(), data.GetData());
        CSysExData assigned(nullptr, 0);
        assigned = *copy;
        copy.reset();
        EXPECT_EQ(assigned.GetData(), data.GetData());
    }
}

TEST_F(StreamTest, UnframedOrUndeliverableMessagesSendNothing)
{
    auto stream = Open();
    const Bytes unframed = {0xF0, 0x01, 0x02};
    // The unframed message is neither posted nor sent, and SendSysEx reports false for it.
    stream->PostSysEx(CSysExData(unframed.data(), 3));
    EXPECT_FALSE(stream->SendSysEx(CSysExData(unframed.data(), 3)));
    const Bytes framed = SysEx(9);
    stream->PostSysEx(CSysExData(framed.data(), 9));
    // Messages leave in order: the unframed one would have come first.
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_log.Count() >= 1; }));
    EXPECT_EQ(m_log.Messages(), std::vector<Bytes>{framed});

    // A stream with no output refuses both posting and sending.
    auto inputOnly = Open("Stream In", "");
    inputOnly->PostSysEx(CSysExData(framed.data(), 9));
    EXPECT_FALSE(inputOnly->SendSysEx(CSysExData(framed.data(), 9)));
    // A last message through the stream that has an output: once it is out,
    // anything sent before it would be too.
    const Bytes last = SysEx(11);
    // SendSysEx returns only once the message is played out, so the log is complete without
    // pumping.
    EXPECT_TRUE(stream->SendSysEx(CSysExData(last.data(), 11)));
    EXPECT_EQ(m_log.Messages(), (std::vector<Bytes>{framed, last}));
}

// A cable pulled under an open stream: the output that went says so, and
// every message to it comes back refused, with its bytes; the input that
// went says so. Nothing is said while the stream closes.
TEST_F(StreamTest, DevicesThatGoAwayAreReportedWithTheirNames)
{
    auto stream = Open();
    // Destroying the virtual output removes the device from under the open stream.
    m_output.reset();
    const Bytes first = SysEx(12, 1), second = SysEx(9, 2);
    stream->PostSysEx(CSysExData(first.data(), 12));
    stream->PostSysEx(CSysExData(second.data(), 9));
    EXPECT_FALSE(stream->SendSysEx(CSysExData(second.data(), 9)));
    // Expected: one Gone for the output, then Refused events carrying the first and second
    // messages' bytes.
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_recorder.failures.size() >= 3; }));
    // Removing the source next must add exactly one more failure, for the input.
    m_source.reset();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_recorder.failures.size() >= 4; }));

    const char* const gone = "The MIDI device has gone away.";
    using EKind = CEventMIDIFailure::EKind;
    const Bytes none;
    ASSERT_EQ(m_recorder.failures.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& refused = m_recorder.failures[i];
        EXPECT_EQ(refused.kind, i == 0 ? EKind::Gone : EKind::Refused);
        EXPECT_EQ(refused.device, "Stream Out");
        EXPECT_EQ(refused.result, Platform::MIDI::kGone);
        EXPECT_EQ(refused.reason, gone);
        EXPECT_EQ(refused.bytes, i == 0 ? none : i == 1 ? first : second);
        EXPECT_EQ(refused.id, kStreamId);
    }
    const auto& lost = m_recorder.failures[3];
    EXPECT_EQ(lost.kind, EKind::Gone);
    EXPECT_EQ(lost.device, "Stream In");
    EXPECT_EQ(lost.reason, gone);
    EXPECT_TRUE(lost.bytes.empty());

    stream.reset();
    TestLoop::PumpUntilHandled(m_recorder);
    // Closing adds no failures and frees every buffer.
    EXPECT_EQ(m_recorder.failures.size(), 4u);
    EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline);
}

TEST_F(StreamTest, SendSysExReturnsOncePlayedOut)
{
    auto stream = Open();
    const Bytes message = SysEx(300);
    EXPECT_TRUE(stream->SendSysEx(CSysExData(message.data(), 300)));
    EXPECT_EQ(m_log.Messages(), std::vector<Bytes>{message});  // no waiting needed
}

TEST_F(StreamTest, SendSysExGivesUpOnADeviceThatNeverFinishes)
{
    CGatedOutput gated("Stuck Out");
    auto stream = Open("", "Stuck Out");
    // A send that gives up takes its message back from the device, which
    // waits until the device lets go of it: the gate opens from aside, long
    // after the send's 50 ms. Nothing outside the stream marks the moment it
    // gives up, so this one waits by the clock.
    std::thread opener([&] {
        std::this_thread::sleep_for(1s);
        gated.Open();
    });
    const Bytes message = SysEx(10);
    // The 50 ms limit passes long before the gate opens a second later, so the send gives up and
    // returns false.
    EXPECT_FALSE(stream->SendSysEx(CSysExData(message.data(), 10), 50ms));
    opener.join();
    stream.reset();
    EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline);
}

TEST_F(StreamTest, NullHandlerMeansTheDefaultHandlerOrNone)
{
    {
        // With no default lookup set, a null handler stays null and injected input is dropped.
        CStream dropping(Ports("Stream In", ""), nullptr, kStreamId);
        EXPECT_EQ(dropping.GetHandler(), nullptr);
        m_source->Inject(SysEx(10));
        Settle();
    }
    static CRecorder* s_default = nullptr;
    s_default = &m_recorder;
    // The lambda captures nothing, so it reaches the recorder through a static.
    SetDefaultHandlerLookup([]() -> wxEvtHandler* { return s_default; });
    {
        CStream stream(Ports("Stream In", ""), nullptr, kStreamId);
        EXPECT_EQ(stream.GetHandler(), &m_recorder);
        m_source->Inject(SysEx(10));
        EXPECT_TRUE(WaitSysEx(1));
    }
    // Cleared so later tests get no default handler; only the second stream's message reached the
    // recorder.
    SetDefaultHandlerLookup(nullptr);
    EXPECT_EQ(m_recorder.sysex.size(), 1u);
}

TEST(MIDIDevice, FailedOpenThrowsWithTheResultAndItsText)
{
    // One hundred past the device count names no device.
    const unsigned noDevice = Platform::MIDI::InGetNumDevs() + 100;
    try {
        CMIDIIn in(noDevice);
        FAIL() << "opened a device that does not exist";
    } catch (const XMMBase<CMIDIIn>& e) {
        EXPECT_EQ(e.GetResult(), Platform::MIDI::kBadDeviceId);
        std::string text;
        // GetErrorText returns 0 once it fills in the result's text; for an unknown result it
        // returns nonzero and writes "Unknown error".
        EXPECT_EQ(e.GetErrorText(text), 0u);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text, "Unknown error");
    }
    EXPECT_THROW(CMIDIOut out(Platform::MIDI::OutGetNumDevs() + 100), XMMBase<CMIDIOut>);

    std::string text;
    EXPECT_NE(XMMBase<CMIDIOut>(987654).GetErrorText(text), 0u);
    EXPECT_EQ(text, "Unknown error");
}

// A sender floods the input while the GUI thread takes the stream down in
// the middle; every event that did arrive is a whole message and nothing is
// left behind.
TEST_F(StreamTest, StormWhileTheStreamIsDestroyed)
{
    auto stream = Open("Stream In", "");
    constexpr int kFrames = 10000;
    std::atomic<int> injected{0};
    std::thread sender([&] {
        for (int i = 0; i < kFrames; ++i) {
            m_source->Inject(SysEx(16, static_cast<uint8_t>(i)));
            injected.store(i + 1);
        }
    });
    // The stream is destroyed after 500 events, while the sender is still injecting.
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return m_recorder.sysex.size() >= 500; }, 30s));
    stream.reset();
    const size_t atClose = m_recorder.sysex.size();
    sender.join();
    m_source->Drain();
    TestLoop::PumpUntilHandled(m_recorder);

    EXPECT_EQ(injected.load(), kFrames);
    // Events queued before the close may still be handled afterwards, so the count can only have
    // grown.
    EXPECT_GE(m_recorder.sysex.size(), atClose);
    EXPECT_LE(m_recorder.sysex.size(), static_cast<size_t>(kFrames));
    // The ring never runs dry, so what arrived is the first messages, whole
    // and in order.
    for (size_t i = 0; i < m_recorder.sysex.size(); ++i) {
        ASSERT_TRUE(m_recorder.sysex[i].valid) << i;
        // The fill byte is the index cast to uint8_t, so it wraps every 256 messages.
        ASSERT_EQ(m_recorder.sysex[i].bytes, SysEx(16, static_cast<uint8_t>(i))) << i;
    }
    EXPECT_EQ(CMIDIBuffer::LiveCount(), m_baseline);
}

}  // namespace
