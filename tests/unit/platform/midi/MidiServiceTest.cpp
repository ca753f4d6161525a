// The numbered service on the virtual bus: how wire bytes become buffers and
// short messages, and what open, reset and close guarantee.

#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"

#include "ServiceRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Platform::MIDI;
using namespace Platform::MIDI::Test;

namespace {

// A virtual input device opened through the service, with buffers queued.
class InputTest : public ::testing::Test {
protected:
    // Each call makes a fresh virtual input and opens it by the index found for its name, with the
    // recorder as the callback target. It then prepares and queues `buffers` headers of `size`
    // bytes and starts input, so every test begins receiving with buffers waiting. A failed ASSERT
    // here ends only this helper, not the test that called it.
    void Open(size_t buffers, uint32_t size = kBufferSize)
    {
        m_source = Virtual::CreateInput(m_name);
        // The lookup has to come after the source exists, because indices follow the current set
        // of devices, as the numbering test shows when a device goes.
        int index = FindIn(m_name);
        ASSERT_GE(index, 0);
        ASSERT_EQ(InOpen(&m_device, static_cast<unsigned>(index), &CRecorder::Input, &m_recorder), kNoError);
        for (size_t i = 0; i < buffers; ++i)
            Queue(size);
        ASSERT_EQ(InStart(m_device), kNoError);
    }

    // Each CBuffer is owned through a unique_ptr, so its header keeps its address when the vector
    // grows. Tests compare event values against these header addresses.
    Header* Queue(uint32_t size)
    {
        m_buffers.push_back(std::make_unique<CBuffer>(size));
        Header* h = &m_buffers.back()->header;
        EXPECT_EQ(InPrepareHeader(m_device, h), kNoError);
        EXPECT_EQ(InAddBuffer(m_device, h), kNoError);
        return h;
    }

    // Reset comes first because a queued buffer cannot be unprepared and an open device with
    // queued buffers cannot be closed (both give kStillPlaying). A test that closes the device
    // itself sets m_device to null so this is skipped.
    void TearDown() override
    {
        if (m_device) {
            EXPECT_EQ(InReset(m_device), kNoError);
            for (auto& b : m_buffers)
                EXPECT_EQ(InUnprepareHeader(m_device, &b->header), kNoError);
            EXPECT_EQ(InClose(m_device), kNoError);
        }
    }

    // The prefix plus at most 24 characters of the test name gives each test its own device, at
    // most 27 bytes long, so the name stays under the 31-byte cut.
    std::string m_name =
        "In " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 24);
    // Destroying this source removes the device from the bus while a handle may still be open.
    std::unique_ptr<Virtual::CSource> m_source;
    InDevice* m_device = nullptr;
    CRecorder m_recorder;
    std::vector<std::unique_ptr<CBuffer>> m_buffers;
};

// The 5000 bytes land in the first three buffers in the order they were queued: 2048 + 2048 + 904.
// This holds only while kBufferSize is 2048.
TEST_F(InputTest, LongSysExFillsQueuedBuffersInOrder)
{
    Open(4);
    Bytes message = SysEx(5000);
    m_source->Inject(message);

    // The size ASSERT guards the indexing below in case fewer than three events arrived.
    auto events = m_recorder.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    Bytes joined;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].msg, uint32_t(InMsg::LongData));
        EXPECT_EQ(events[i].value, reinterpret_cast<uintptr_t>(&m_buffers[i]->header)) << "queue order";
        // Filled buffers come back from a thread other than the test's.
        EXPECT_NE(events[i].thread, std::this_thread::get_id());
        joined.insert(joined.end(), events[i].bytes.begin(), events[i].bytes.end());
    }
    EXPECT_EQ(events[0].bytes.size(), kBufferSize);
    EXPECT_EQ(events[1].bytes.size(), kBufferSize);
    EXPECT_EQ(events[2].bytes.size(), 904u);
    EXPECT_EQ(joined, message);
    // A returned buffer is marked done and out of the queue, while the unused fourth buffer stays
    // queued until TearDown's reset.
    EXPECT_TRUE(m_buffers[0]->header.flags & kHeaderDone);
    EXPECT_FALSE(m_buffers[0]->header.flags & kHeaderInQueue);
    EXPECT_TRUE(m_buffers[3]->header.flags & kHeaderInQueue);
}

struct WireCase {
    const char* name;
    Bytes wire;
    std::vector<Event> expected;  // msg and packed value, or msg and bytes
};

// Only the fields the compare loop reads are set: the packed value for short kinds and the bytes
// for long ones.
Event Short(InMsg msg, uintptr_t packed) { return {uint32_t(msg), packed, {}, {}}; }
Event Long(InMsg msg, Bytes bytes) { return {uint32_t(msg), 0, std::move(bytes), {}}; }

TEST_F(InputTest, WireBytesBecomeBuffersAndShortMessages)
{
    // Short messages pack the status into the low byte and the data bytes above it. For example,
    // 90 3C 64 gives 0x643C90. Running status reuses 90 for the following 3C 00, giving 0x003C90,
    // and a two-byte program change C0 05 gives 0x05C0.
    const WireCase cases[] = {
        {"note on, running status, program change",
         {0x90, 0x3C, 0x64, 0x3C, 0x00, 0xC0, 0x05},
         {Short(InMsg::Data, 0x643C90), Short(InMsg::Data, 0x003C90), Short(InMsg::Data, 0x05C0)}},
        {"system common cancels running status",
         {0xB0, 0x07, 0x7F, 0xF2, 0x01, 0x02, 0x07},
         {Short(InMsg::Data, 0x7F07B0), Short(InMsg::Data, 0x0201F2), Short(InMsg::Error, 0x07)}},
        {"real time inside SysEx comes out as short messages",
         {0xF0, 0x01, 0xF8, 0x02, 0xFE, 0xF7},
         {Short(InMsg::Data, 0xF8), Short(InMsg::Data, 0xFE),
          Long(InMsg::LongData, {0xF0, 0x01, 0x02, 0xF7})}},
        {"status byte before F7 breaks the SysEx",
         {0xF0, 0x01, 0x02, 0x90, 0x40, 0x7F},
         {Long(InMsg::LongError, {0xF0, 0x01, 0x02}), Short(InMsg::Data, 0x7F4090)}},
        {"new SysEx before F7",
         {0xF0, 0x01, 0xF0, 0x02, 0xF7},
         {Long(InMsg::LongError, {0xF0, 0x01}), Long(InMsg::LongData, {0xF0, 0x02, 0xF7})}},
        {"short message cut short by the next status",
         {0x90, 0x3C, 0x80, 0x3C, 0x00},
         {Short(InMsg::Error, 0x3C90), Short(InMsg::Data, 0x003C80)}},
        {"stray data byte and stray F7",
         {0x05, 0xF7},
         {Short(InMsg::Error, 0x05), Short(InMsg::Error, 0xF7)}},
    };
    // The cases return four long messages in all (one each in the third and fourth cases, two in
    // the fifth), so eight buffers never run out.
    Open(8);
    size_t seen = 0;
    for (const WireCase& c : cases) {
        m_source->Inject(c.wire);
        m_source->Drain();
        // Events pile up across cases, so each case's expectations start at offset `seen`.
        auto events = m_recorder.WaitFor(seen + c.expected.size());
        ASSERT_EQ(events.size(), seen + c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Event& got = events[seen + i];
            const Event& want = c.expected[i];
            EXPECT_EQ(got.msg, want.msg) << c.name << " #" << i;
            // Long kinds are checked by content, short kinds by packed value.
            if (want.msg == uint32_t(InMsg::LongData) || want.msg == uint32_t(InMsg::LongError))
                EXPECT_EQ(got.bytes, want.bytes) << c.name << " #" << i;
            else
                EXPECT_EQ(got.value, want.value) << c.name << " #" << i;
        }
        seen = events.size();
        // A cut-short message must not leak into the next case.
        m_source->Inject(Bytes{0xF6});
        // The F6 itself yields one event, which is counted but not checked, so the next case's
        // events start after it.
        seen = m_recorder.WaitFor(seen + 1).size();
    }
}

TEST_F(InputTest, SysExWithNoQueuedBufferIsDropped)
{
    // There is a single 4-byte buffer, so only the first four bytes of the 7-byte SysEx have
    // anywhere to go.
    Open(1, 4);
    m_source->Inject(Bytes{0xF0, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7});
    m_source->Drain();
    Queue(4);
    // After the SysEx, 06 and 07 have no status to follow and come out as two short Errors. F0 09
    // F7 then fills the newly queued buffer from its start.
    m_source->Inject(Bytes{0x06, 0x07, 0xF0, 0x09, 0xF7});

    auto events = m_recorder.WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].bytes, (Bytes{0xF0, 0x01, 0x02, 0x03}));
    // The rest of the first message went nowhere; the next buffer starts
    // with the next message.
    EXPECT_EQ(events[1].msg, uint32_t(InMsg::Error));
    EXPECT_EQ(events[2].msg, uint32_t(InMsg::Error));
    EXPECT_EQ(events[3].bytes, (Bytes{0xF0, 0x09, 0xF7}));
}

// Queued buffers block unprepare and close. Reset hands each of them back on the calling thread
// before it returns: the first with its partial SysEx as LongError, the others empty as LongData.
TEST_F(InputTest, ResetReturnsEveryQueuedBufferBeforeItReturns)
{
    Open(4);
    // This header was never prepared, so adding it is refused with kUnprepared.
    Header unprepared;
    uint8_t byte = 0;
    unprepared.data = &byte;
    unprepared.bufferLength = 1;
    EXPECT_EQ(InAddBuffer(m_device, &unprepared), kUnprepared);
    EXPECT_EQ(InUnprepareHeader(m_device, &m_buffers[0]->header), kStillPlaying);
    EXPECT_EQ(InClose(m_device), kStillPlaying);

    m_source->Inject(Bytes{0xF0, 0x11, 0x22});  // cut off by the reset
    m_source->Drain();
    ASSERT_EQ(InReset(m_device), kNoError);

    auto events = m_recorder.All();
    // All, unlike WaitFor, also holds the Open notice, which is why the buffers start at index 1.
    ASSERT_EQ(events.size(), 5u);  // Open and four buffers
    EXPECT_EQ(events[1].msg, uint32_t(InMsg::LongError));
    EXPECT_EQ(events[1].bytes, (Bytes{0xF0, 0x11, 0x22}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i + 1].value, reinterpret_cast<uintptr_t>(&m_buffers[i]->header));
        EXPECT_EQ(events[i + 1].thread, std::this_thread::get_id());
        // Reset leaves the buffers prepared and done but no longer in the queue, which is what
        // lets the unprepare below succeed.
        EXPECT_EQ(m_buffers[i]->header.flags, kHeaderPrepared | kHeaderDone);
        if (i > 0) {
            EXPECT_EQ(events[i + 1].msg, uint32_t(InMsg::LongData));
            EXPECT_EQ(events[i + 1].bytes.size(), 0u);
        }
        EXPECT_EQ(InUnprepareHeader(m_device, &m_buffers[i]->header), kNoError);
    }
    // Clearing the buffers and nulling the handle keep TearDown from unpreparing or closing a
    // second time.
    m_buffers.clear();
    ASSERT_EQ(InClose(m_device), kNoError);
    m_device = nullptr;
    events = m_recorder.All();
    EXPECT_EQ(events.front().msg, uint32_t(InMsg::Open));
    EXPECT_EQ(events.back().msg, uint32_t(InMsg::Close));
}

TEST_F(InputTest, DeviceDestroyedWhileOpenCutsOffAndKeepsTheHandle)
{
    Open(2);
    m_source->Inject(Bytes{0xF0, 0x01, 0x02});
    m_source->Drain();
    // Dropping the source removes the device while the handle is still open.
    m_source.reset();

    auto events = m_recorder.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].msg, uint32_t(InMsg::LongError));
    // Then the receiver hears that the device went, once.
    events = m_recorder.All();
    // The three events are the Open notice, the cut-off SysEx, and one Close notice whose value is
    // kGone.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].msg, uint32_t(InMsg::Close));
    EXPECT_EQ(events[2].value, kGone);
    EXPECT_EQ(FindIn(m_name), -1);
    // The handle outlives its device: calls still succeed, and TearDown's reset and close work on
    // it.
    EXPECT_EQ(InStart(m_device), kNoError);  // still a working handle; TearDown resets and closes
}

// A virtual output device whose sink records what arrives, on which thread.
class OutputTest : public ::testing::Test {
protected:
    // The sink is called with each outgoing message's bytes; tests use it to record messages or to
    // stall delivery.
    void Open(Virtual::Sink sink)
    {
        m_output = Virtual::CreateOutput(m_name, std::move(sink));
        int index = FindOut(m_name);
        ASSERT_GE(index, 0);
        ASSERT_EQ(OutOpen(&m_device, static_cast<unsigned>(index), &CRecorder::Output, &m_recorder),
                  kNoError);
    }

    Header* Send(Bytes message)
    {
        // The buffer is sized to the message, and the bytes move into the buffer's own vector. The
        // data pointer is taken only after the move, so it points at storage that lives as long as
        // m_buffers.
        m_buffers.push_back(std::make_unique<CBuffer>(static_cast<uint32_t>(message.size())));
        m_buffers.back()->bytes = std::move(message);
        Header* h = &m_buffers.back()->header;
        h->data = m_buffers.back()->bytes.data();
        EXPECT_EQ(OutPrepareHeader(m_device, h), kNoError);
        EXPECT_EQ(OutLongMsg(m_device, h), kNoError);
        return h;
    }

    std::vector<Event> WaitForDone(size_t count) { return m_recorder.WaitFor(count); }

    // Besides releasing everything, TearDown checks that the notices begin with Open and end with
    // Close.
    void TearDown() override
    {
        if (m_device) {
            EXPECT_EQ(OutReset(m_device), kNoError);
            for (auto& b : m_buffers)
                EXPECT_EQ(OutUnprepareHeader(m_device, &b->header), kNoError);
            EXPECT_EQ(OutClose(m_device), kNoError);
            auto notes = m_recorder.All();
            EXPECT_EQ(notes.front().msg, uint32_t(OutMsg::Open));
            EXPECT_EQ(notes.back().msg, uint32_t(OutMsg::Close));
        }
    }

    std::string m_name =
        "Out " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 24);
    std::unique_ptr<Virtual::COutput> m_output;
    OutDevice* m_device = nullptr;
    std::vector<std::unique_ptr<CBuffer>> m_buffers;
    CRecorder m_recorder;
};

TEST_F(OutputTest, MessagesLeaveInOrderAndAreDoneFromTheOutputThread)
{
    std::mutex sinkLock;
    std::vector<Bytes> received;
    std::thread::id sinkThread;
    Open([&](const uint8_t* bytes, size_t length) {
        std::lock_guard lock(sinkLock);
        received.emplace_back(bytes, bytes + length);
        sinkThread = std::this_thread::get_id();
    });
    std::vector<Bytes> sent;
    for (uint8_t i = 0; i < 20; ++i) {
        // The mask keeps the second byte below 0x80 so it stays a data byte. Here it reaches at
        // most 57.
        sent.push_back({0xF0, i, static_cast<uint8_t>(i * 3 & 0x7F), 0xF7});
        Send(sent.back());
    }
    auto done = WaitForDone(20);
    ASSERT_EQ(done.size(), 20u);
    // The lock makes the sink thread's writes to received and sinkThread visible here.
    std::lock_guard lock(sinkLock);
    EXPECT_EQ(received, sent);
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].value, reinterpret_cast<uintptr_t>(&m_buffers[i]->header));
        EXPECT_NE(done[i].thread, std::this_thread::get_id());
        // Done notices come from the same thread that calls the sink, not from the test thread.
        EXPECT_EQ(done[i].thread, sinkThread);
    }
}

TEST_F(OutputTest, ResetReportsEveryPendingBufferDone)
{
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool entered = false, open = false;
    Open([&](const uint8_t*, size_t) {
        std::unique_lock lock(gateLock);
        entered = true;
        gateChanged.notify_all();
        // The first message stays in the sink until `open` is set. After that every later call
        // passes straight through.
        gateChanged.wait(lock, [&] { return open; });
    });
    for (uint8_t i = 0; i < 5; ++i)
        Send({0xF0, i, 0xF7});
    {
        std::unique_lock lock(gateLock);
        ASSERT_TRUE(gateChanged.wait_for(lock, kPatience, [&] { return entered; }));
        // While the first message is held, buffer 4 is still pending, so unprepare and close are
        // refused.
        EXPECT_EQ(OutUnprepareHeader(m_device, &m_buffers[4]->header), kStillPlaying);
        EXPECT_EQ(OutClose(m_device), kStillPlaying);
        open = true;
        gateChanged.notify_all();
    }
    ASSERT_EQ(OutReset(m_device), kNoError);
    auto notes = m_recorder.All();
    // Reset reports every buffer done before it returns, whether or not the sink had reached it
    // yet.
    ASSERT_EQ(notes.size(), 6u);  // Open, then every buffer, in order
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(notes[i + 1].value, reinterpret_cast<uintptr_t>(&m_buffers[i]->header));
        EXPECT_EQ(m_buffers[i]->header.flags, kHeaderPrepared | kHeaderDone);
    }
}

TEST_F(OutputTest, DestroyedDeviceCompletesSendsAsGone)
{
    std::atomic<int> received{0};
    Open([&](const uint8_t*, size_t) { ++received; });
    // The output device is destroyed before anything is sent.
    m_output.reset();
    Send({0xF0, 0x01, 0xF7});
    const auto done = WaitForDone(1);
    ASSERT_EQ(done.size(), 1u);
    // A send to a device that is gone still completes, with kGone in p2, and never reaches the
    // sink.
    EXPECT_EQ(done[0].p2, kGone);
    EXPECT_EQ(received, 0);
    // The receiver heard that it went, before the message came back.
    const auto notes = m_recorder.All();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[1].msg, uint32_t(OutMsg::Close));
    EXPECT_EQ(notes[1].value, kGone);
}

// One echo device shows up both as an input and as an output named "Echo". What is sent out comes
// back in.
TEST(MidiService, EchoRoundTrip)
{
    auto echo = Virtual::CreateEcho("Echo");
    int in = FindIn("Echo"), out = FindOut("Echo");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CRecorder recorder;
    InDevice* inDev = nullptr;
    OutDevice* outDev = nullptr;
    ASSERT_EQ(InOpen(&inDev, unsigned(in), &CRecorder::Input, &recorder), kNoError);
    // The output is opened with no callback, so only input events are recorded.
    ASSERT_EQ(OutOpen(&outDev, unsigned(out), nullptr, nullptr), kNoError);
    CBuffer inBuf(kBufferSize);
    ASSERT_EQ(InPrepareHeader(inDev, &inBuf.header), kNoError);
    ASSERT_EQ(InAddBuffer(inDev, &inBuf.header), kNoError);
    ASSERT_EQ(InStart(inDev), kNoError);
    Bytes message = SysEx(100);
    CBuffer outBuf(100);
    outBuf.bytes = message;
    outBuf.header.data = outBuf.bytes.data();
    ASSERT_EQ(OutPrepareHeader(outDev, &outBuf.header), kNoError);
    ASSERT_EQ(OutLongMsg(outDev, &outBuf.header), kNoError);

    auto events = recorder.WaitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].bytes, message);
    EXPECT_EQ(OutReset(outDev), kNoError);
    EXPECT_EQ(OutClose(outDev), kNoError);
    EXPECT_EQ(InReset(inDev), kNoError);
    EXPECT_EQ(InClose(inDev), kNoError);
    // A closed handle is refused with kInvalidHandle.
    EXPECT_EQ(InClose(inDev), kInvalidHandle);
}

// Calls on a handle race its close on another thread: each either finishes
// on the open device or is refused with kInvalidHandle, never touches one
// that is being freed (the sanitizer builds see to that), and the close
// waits for the calls that had the device in hand.
TEST(MidiService, CallsRacingACloseNeverTouchAClosedDevice)
{
    auto echo = Virtual::CreateEcho("Race");
    const int in = FindIn("Race"), out = FindOut("Race");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        InDevice* inDev = nullptr;
        OutDevice* outDev = nullptr;
        ASSERT_EQ(InOpen(&inDev, unsigned(in), nullptr, nullptr), kNoError);
        ASSERT_EQ(OutOpen(&outDev, unsigned(out), nullptr, nullptr), kNoError);
        CBuffer inBuf(64), outBuf(8);
        outBuf.bytes = SysEx(8);
        outBuf.header.data = outBuf.bytes.data();
        // Only the sender signals that it has started. The queuer may begin later, after the
        // closes have started.
        std::atomic<bool> started{false};
        // Until its handle is refused, each thread keeps its buffer going.
        std::thread sender([&] {
            started = true;
            for (;;) {
                Result r = OutPrepareHeader(outDev, &outBuf.header);
                if (r == kNoError)
                    r = OutLongMsg(outDev, &outBuf.header);
                // kStillPlaying means the buffer is still queued, so the loop unprepares it (or,
                // for input, starts) and goes round again. Only kInvalidHandle ends the loop.
                if (r == kStillPlaying)
                    r = OutUnprepareHeader(outDev, &outBuf.header);
                if (r == kInvalidHandle)
                    return;
            }
        });
        std::thread queuer([&] {
            for (;;) {
                Result r = InPrepareHeader(inDev, &inBuf.header);
                if (r == kNoError)
                    r = InAddBuffer(inDev, &inBuf.header);
                if (r == kStillPlaying)
                    r = InStart(inDev);
                if (r == kInvalidHandle)
                    return;
            }
        });
        while (!started)
            std::this_thread::yield();
        Result closed = kStillPlaying;
        // A thread can queue a buffer again between reset and close, making close return
        // kStillPlaying, so both are repeated until close succeeds.
        while (closed == kStillPlaying) {
            ASSERT_EQ(OutReset(outDev), kNoError);
            closed = OutClose(outDev);
        }
        EXPECT_EQ(closed, kNoError);
        closed = kStillPlaying;
        while (closed == kStillPlaying) {
            ASSERT_EQ(InReset(inDev), kNoError);
            closed = InClose(inDev);
        }
        EXPECT_EQ(closed, kNoError);
        // Each thread ends only once its handle is refused, so the joins also confirm that the
        // closes took effect.
        sender.join();
        queuer.join();
        // Once the closes are done, neither buffer is left in a queue.
        EXPECT_FALSE(outBuf.header.flags & kHeaderInQueue);
        EXPECT_FALSE(inBuf.header.flags & kHeaderInQueue);
    }
}

TEST(MidiService, VirtualDevicesAreNumberedStablyAndNamesCut)
{
    auto a = Virtual::CreateInput("Stable A");
    const std::string longName = "Stable B, a name far longer than thirty-one bytes";
    auto b = Virtual::CreateInput(longName);
    auto c = Virtual::CreateInput("Stable C");
    int ia = FindIn("Stable A");
    // The long name is found only under its first kMaxNameLength bytes.
    int ib = FindIn(longName.substr(0, kMaxNameLength));
    int ic = FindIn("Stable C");
    ASSERT_GE(ia, 0);
    // Devices created one after another get consecutive indices.
    EXPECT_EQ(ib, ia + 1);
    EXPECT_EQ(ic, ia + 2);
    EXPECT_EQ(FindIn("Stable C"), ic) << "an unchanged set keeps its numbers";

    DeviceCaps caps{};
    ASSERT_EQ(InGetDevCaps(unsigned(ib), &caps), kNoError);
    // The cut name fills the product name exactly.
    EXPECT_EQ(std::strlen(caps.productName), kMaxNameLength);
    EXPECT_STREQ(caps.api, "virtual");

    b.reset();
    // Removing B moves C down by one place.
    EXPECT_EQ(FindIn("Stable C"), ia + 1);
    // The count itself is one past the last valid index, so it is refused with kBadDeviceId.
    EXPECT_EQ(InGetDevCaps(InGetNumDevs(), &caps), kBadDeviceId);
}

TEST(MidiService, ListsEachDirectionByIndexAndFindsTheFirstOfTwins)
{
    auto first = Virtual::CreateInput("Listed Twin");
    auto second = Virtual::CreateInput("Listed Twin");
    auto out = Virtual::CreateOutput("Listed Out", [](const uint8_t*, size_t) {});

    const std::vector<ListedDevice> ins = ListDevices(Direction::In);
    ASSERT_EQ(ins.size(), InGetNumDevs());
    std::vector<unsigned> twins;
    for (size_t i = 0; i < ins.size(); ++i) {
        // Each listed device's index equals its position in the list.
        EXPECT_EQ(ins[i].index, i);
        if (ins[i].name == "Listed Twin") {
            twins.push_back(ins[i].index);
            EXPECT_EQ(ins[i].system, "virtual");
        }
        EXPECT_NE(ins[i].name, "Listed Out") << "an output is not listed as an input";
    }
    ASSERT_EQ(twins.size(), 2u);
    // Twins share a name, and a lookup by name finds the one with the lower index.
    EXPECT_EQ(FindDevice(Direction::In, "Listed Twin"), static_cast<int>(twins[0]));
    EXPECT_GE(FindDevice(Direction::Out, "Listed Out"), 0);
    EXPECT_EQ(FindDevice(Direction::Out, "Listed Twin"), -1);
    EXPECT_EQ(FindDevice(Direction::In, ""), -1) << "no name is no device";
}

TEST(MidiService, ErrorTexts)
{
    char text[256];
    EXPECT_EQ(InGetErrorText(kAllocated, text, sizeof text), kNoError);
    EXPECT_GT(std::strlen(text), 0u);
    char small[8];
    EXPECT_EQ(OutGetErrorText(kStillPlaying, small, sizeof small), kNoError);
    // An 8-byte buffer receives 7 characters and the terminator, so the text is cut to fit.
    EXPECT_EQ(std::strlen(small), 7u);
    // An unknown code is refused, and so is a null buffer of size 0.
    EXPECT_NE(InGetErrorText(12345, text, sizeof text), kNoError);
    EXPECT_NE(OutGetErrorText(kNoError, nullptr, 0), kNoError);
}

}  // namespace
