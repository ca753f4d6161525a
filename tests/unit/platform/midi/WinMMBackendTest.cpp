// The winmm backend through the service: against a stand-in of winmm's
// functions, which has the devices that winmm lacks here, for its buffers,
// callbacks and resets; and against the real winmm, which lists nothing.

#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "platform/midi/winmm/WinMM.h"

#include "ServiceRecorder.h"
#include "StderrCapture.h"
#include "WinMMStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using namespace Platform::MIDI;
using namespace Platform::MIDI::Test;
using Hold = CWinMMStandIn::Hold;
using Calls = std::vector<std::string>;

namespace {

const std::wstring kDrum = L"Kettlor USB MIDI";
const std::string kDrumName = "Kettlor USB MIDI";
constexpr size_t kWinMMBuffers = 64;  // the backend keeps this many queued, of 512 bytes each

// The calls that begin with one of `kinds`, in order.
Calls Only(const Calls& calls, std::initializer_list<std::string_view> kinds)
{
    Calls out;
    for (const std::string& call : calls)
        for (std::string_view kind : kinds)
            if (call.starts_with(kind))
                out.push_back(call);
    return out;
}

// The calls from the first `from` on.
Calls From(const Calls& calls, const std::string& from)
{
    return Calls(std::find(calls.begin(), calls.end(), from), calls.end());
}

// "prepare #0", "add #0", ... for every winmm buffer.
Calls Each(std::initializer_list<const char*> calls, const char* suffix = "")
{
    Calls out;
    for (size_t i = 0; i < kWinMMBuffers; ++i)
        for (const char* call : calls)
            out.push_back(std::string(call) + " #" + std::to_string(i) + suffix);
    return out;
}

std::string Repeat(const std::string& text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

Calls operator+(Calls a, const Calls& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(WinMMBackend, ListsProductNamesAsUtf8AfterTheVirtualBus)
{
    const struct {
        std::wstring winmm;
        std::string listed;
        const char* what;
    } cases[] = {
        {kDrum, kDrumName, "ASCII: as winmm's own A form has it"},
        {L"A name of thirty-one characters", "A name of thirty-one characters", "31 characters, all of them"},
        {L"Tromme \u00C6r\u00F8", "Tromme \xC3\x86r\xC3\xB8", "beyond ASCII: UTF-8"},
        {std::wstring(16, L'\u00D8'), Repeat("\xC3\x98", 15), "32 bytes of UTF-8: cut between characters"},
        {L"A careless driver's 32-unit name", "A careless driver's 32-unit nam",
         "no zero after 32 units: no further"},
    };
    std::vector<std::wstring> names;
    for (const auto& c : cases)
        names.push_back(c.winmm);
    auto virtualIn = Virtual::CreateInput("Virtual before winmm");
    CWinMMStandIn winmm(names, {L"Kettlor USB MIDI Out"});

    const int first = FindIn("Virtual before winmm") + 1;
    ASSERT_GT(first, 0);
    ASSERT_EQ(InGetNumDevs(), first + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        DeviceCaps caps{};
        ASSERT_EQ(InGetDevCaps(static_cast<unsigned>(first + i), &caps), kNoError) << cases[i].what;
        EXPECT_EQ(caps.productName, cases[i].listed) << cases[i].what;
        EXPECT_STREQ(caps.api, "winmm") << cases[i].what;
    }
    EXPECT_GE(FindOut("Kettlor USB MIDI Out"), 0);
    EXPECT_EQ(winmm.Refusals(), Calls{});
}

namespace {

// The drum's input opened through the service as the stream opens it: the
// caller's buffers queued, input started.
class CInputSide {
public:
    CInputSide(CRecorder& recorder, size_t buffers, uint32_t size = kBufferSize)
    {
        const int index = FindIn(kDrumName);
        EXPECT_GE(index, 0);
        EXPECT_EQ(InOpen(&m_device, static_cast<unsigned>(index), &CRecorder::Input, &recorder), kNoError);
        for (size_t i = 0; i < buffers; ++i) {
            m_buffers.push_back(std::make_unique<CBuffer>(size));
            EXPECT_EQ(InPrepareHeader(m_device, &m_buffers.back()->header), kNoError);
            EXPECT_EQ(InAddBuffer(m_device, &m_buffers.back()->header), kNoError);
        }
        EXPECT_EQ(InStart(m_device), kNoError);
    }
    ~CInputSide() { Close(); }
    CInputSide(const CInputSide&) = delete;
    CInputSide& operator=(const CInputSide&) = delete;

    // As the stream closes: reset, unprepare, close.
    void Close()
    {
        if (!m_device)
            return;
        EXPECT_EQ(InReset(m_device), kNoError);
        for (auto& b : m_buffers)
            EXPECT_EQ(InUnprepareHeader(m_device, &b->header), kNoError);
        EXPECT_EQ(InClose(m_device), kNoError);
        m_device = nullptr;
    }

    const Header* Buffer(size_t i) const { return &m_buffers[i]->header; }

private:
    InDevice* m_device = nullptr;
    std::vector<std::unique_ptr<CBuffer>> m_buffers;
};

}  // namespace

class WinMMInput : public ::testing::Test {
protected:
    void Open(size_t buffers = 2, uint32_t size = 8192)
    {
        m_in = std::make_unique<CInputSide>(m_recorder, buffers, size);
        ASSERT_TRUE(m_winmm.AwaitQueued(0, kWinMMBuffers));
    }

    void Close()
    {
        if (m_in)
            m_in->Close();
    }

    void TearDown() override
    {
        Close();
        EXPECT_EQ(m_winmm.Refusals(), Calls{});
    }

    CWinMMStandIn m_winmm{{kDrum}, {}};
    CRecorder m_recorder;
    std::unique_ptr<CInputSide> m_in;
};

// Every buffer is queued before input starts; closing resets, takes every
// buffer back (one holding part of a message, which reaches no one) and
// only then closes.
TEST_F(WinMMInput, OpenQueuesEveryBufferAndCloseTakesThemBackFirst)
{
    Open();
    EXPECT_EQ(m_winmm.OpenFlags(true, 0), DWORD{CALLBACK_FUNCTION | MIDI_IO_STATUS});
    m_winmm.ReceiveSysEx(0, {0xF0, 0x01, 0x02});
    m_winmm.Settle();
    Close();

    Calls longdata = Each({"longdata"}, " (0)");
    longdata[0] = "longdata #0 (3)";
    EXPECT_EQ(m_winmm.Calls(true, 0), (Calls{"open"} + Each({"prepare", "add"}) + Calls{"start", "reset"} +
                                       longdata + Each({"unprepare"}) + Calls{"close"}));
    const auto events = m_recorder.All();
    ASSERT_EQ(events.size(), 4u);  // Open, the caller's two buffers back from its reset, Close
    EXPECT_EQ(events[0].msg, uint32_t(InMsg::Open));
    EXPECT_EQ(events[1].bytes, Bytes{});
    EXPECT_EQ(events[2].bytes, Bytes{});
    EXPECT_EQ(events[3].msg, uint32_t(InMsg::Close));
    EXPECT_EQ(events[3].value, kNoError);
}

// A message that fills ten of winmm's buffers, a clock between them,
// reaches the caller as the clock and then the message whole, in its one
// buffer; winmm's buffers go back into the queue in the order they came.
TEST_F(WinMMInput, SysExAcrossWinMMBuffersReachesTheCallerWhole)
{
    Open(1, 8192);
    const Bytes message = SysEx(5000);
    m_winmm.ReceiveSysEx(0, Bytes(message.begin(), message.begin() + 3000));
    m_winmm.Receive(0, MIM_DATA, 0xF8);
    m_winmm.ReceiveSysEx(0, Bytes(message.begin() + 3000, message.end()));

    const auto events = m_recorder.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].msg, uint32_t(InMsg::Data));
    EXPECT_EQ(events[0].value, 0xF8u);
    EXPECT_EQ(events[1].msg, uint32_t(InMsg::LongData));
    EXPECT_EQ(events[1].value, reinterpret_cast<uintptr_t>(m_in->Buffer(0)));
    EXPECT_EQ(events[1].bytes, message);
    ASSERT_TRUE(m_winmm.AwaitQueued(0, kWinMMBuffers));
    const Calls running = From(m_winmm.Calls(true, 0), "start");
    Calls longdata, added;
    for (int i = 0; i < 10; ++i) {
        longdata.push_back("longdata #" + std::to_string(i) + (i < 9 ? " (512)" : " (392)"));
        added.push_back("add #" + std::to_string(i));
    }
    EXPECT_EQ(Only(running, {"longdata"}), longdata);
    EXPECT_EQ(Only(running, {"add"}), added);
}

// A buffer winmm gives back through MIM_LONGERROR breaks off the message,
// begun in an earlier buffer; its buffer is queued again and the next
// message comes whole.
TEST_F(WinMMInput, LongErrorBreaksTheMessageOff)
{
    Open();
    Bytes broken = SysEx(3000);
    broken.pop_back();
    m_winmm.ReceiveSysEx(0, broken);
    m_winmm.BreakSysEx(0);
    m_winmm.ReceiveSysEx(0, {0xF0, 0x09, 0xF7});

    const auto events = m_recorder.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].msg, uint32_t(InMsg::LongError));
    EXPECT_EQ(events[0].bytes, broken);
    EXPECT_EQ(events[1].msg, uint32_t(InMsg::LongData));
    EXPECT_EQ(events[1].bytes, (Bytes{0xF0, 0x09, 0xF7}));
    ASSERT_TRUE(m_winmm.AwaitQueued(0, kWinMMBuffers));
    EXPECT_EQ(Only(m_winmm.Calls(true, 0), {"longerror"}), Calls{"longerror #5 (439)"});
}

// Windows 11's MIDI service hands SysEx on in fragments of a few bytes,
// each in a buffer of its own and mostly without an 0xF7, where winmm gave
// a buffer a message; a fragment may hold the end of one message and the
// start of the next, and real-time bytes come between fragments or inside
// them. The caller gets each message whole, in a buffer of its own, and
// the real-time bytes in the order they came.
TEST_F(WinMMInput, SysExInFragmentsReachesTheCallerWhole)
{
    m_winmm.Fragment(0, {6, 13, 6, 2});
    Open();
    const Bytes first = SysEx(40), second = SysEx(25);
    m_winmm.ReceiveSysEx(0, Bytes(first.begin(), first.begin() + 20));
    m_winmm.Receive(0, MIM_DATA, 0xF8);
    Bytes straddling(first.begin() + 20, first.end());
    straddling.insert(straddling.end(), second.begin(), second.begin() + 9);
    m_winmm.ReceiveSysEx(0, straddling);
    m_winmm.Receive(0, MIM_DATA, 0xFE);
    Bytes rest(second.begin() + 9, second.begin() + 15);
    rest.push_back(0xF8);
    rest.insert(rest.end(), second.begin() + 15, second.end());
    m_winmm.ReceiveSysEx(0, rest);

    const auto events = m_recorder.WaitFor(5);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].msg, uint32_t(InMsg::Data));
    EXPECT_EQ(events[0].value, 0xF8u);
    EXPECT_EQ(events[1].msg, uint32_t(InMsg::LongData));
    EXPECT_EQ(events[1].bytes, first);
    EXPECT_EQ(events[2].msg, uint32_t(InMsg::Data));
    EXPECT_EQ(events[2].value, 0xFEu);
    EXPECT_EQ(events[3].msg, uint32_t(InMsg::Data));
    EXPECT_EQ(events[3].value, 0xF8u);
    EXPECT_EQ(events[4].msg, uint32_t(InMsg::LongData));
    EXPECT_EQ(events[4].bytes, second);
    ASSERT_TRUE(m_winmm.AwaitQueued(0, kWinMMBuffers));
    // Ten fragments, the sixth holding the first message's end and the
    // second's start: each came in a buffer of its own, and none was lost.
    const Calls returned = Only(From(m_winmm.Calls(true, 0), "start"), {"longdata", "lost"});
    EXPECT_EQ(returned.size(), 10u);
    EXPECT_EQ(returned[5], "longdata #5 (13)");
}

// The drum's longest answers, each in 6-byte fragments that come at once,
// as fast as the service hands them on: no fragment finds winmm's queue
// empty.
TEST_F(WinMMInput, FragmentsThatComeAtOnceAreAllTaken)
{
    constexpr size_t kAnswers = 20;
    m_winmm.Fragment(0, {6});
    Open(kAnswers);
    for (size_t i = 0; i < kAnswers; ++i) {
        m_winmm.ReceiveSysEx(0, SysEx(128));
        const auto events = m_recorder.WaitFor(i + 1);
        ASSERT_EQ(events.size(), i + 1);
        EXPECT_EQ(events.back().bytes, SysEx(128));
    }
    EXPECT_EQ(Only(m_winmm.Calls(true, 0), {"lost"}), Calls{});
}

TEST_F(WinMMInput, ShortMessages)
{
    const struct {
        UINT msg;
        DWORD packed;
        InMsg got;
        uintptr_t value;
        const char* what;
    } cases[] = {
        {MIM_DATA, 0x643C90, InMsg::Data, 0x643C90, "note on"},
        {MIM_MOREDATA, 0x007BB0, InMsg::Data, 0x007BB0, "more data, while we lag behind: as data"},
        {MIM_DATA, 0x7705C0, InMsg::Data, 0x05C0, "program change: its one data byte only"},
        {MIM_DATA, 0xF8, InMsg::Data, 0xF8, "clock"},
        {MIM_ERROR, 0x3C90, InMsg::Error, 0x3C90, "what winmm found invalid"},
        {MIM_DATA, 0xF0, InMsg::Error, 0xF0, "SysEx outside a buffer"},
        {MIM_DATA, 0x00F090, InMsg::Error, 0x00F090, "a status byte among the data"},
        {MIM_DATA, 0x05, InMsg::Error, 0x05, "no status byte"},
    };
    Open();
    for (const auto& c : cases)
        m_winmm.Receive(0, c.msg, c.packed);
    const auto events = m_recorder.WaitFor(std::size(cases));
    ASSERT_EQ(events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(events[i].msg, uint32_t(cases[i].got)) << cases[i].what;
        EXPECT_EQ(events[i].value, cases[i].value) << cases[i].what;
    }
}

// A driver that keeps its buffers past the reset: the close waits a while,
// then closes the device for the caller and leaves winmm's device behind;
// when the driver gives the buffers back at last, no one is called.
TEST_F(WinMMInput, ADeviceThatKeepsItsBuffersIsLeftBehind)
{
    Open();
    m_winmm.KeepBuffersOnReset(0);
    Close();

    auto events = m_recorder.All();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().msg, uint32_t(InMsg::Close));
    EXPECT_EQ(events.back().value, kTimedOut);
    EXPECT_EQ(From(m_winmm.Calls(true, 0), "reset"), Calls{"reset"});
    m_winmm.GiveBack(true, 0);
    m_winmm.Settle();
    EXPECT_EQ(m_recorder.All().size(), events.size());
}

// A device that leaves while its input runs: winmm gives the queued
// buffers back, one with the start of a message, and refuses them again
// (MMSYSERR_NODRIVER). The caller gets the message broken off and hears the
// device gone; its close lets go of the handle, also while winmm refuses to
// unprepare the buffers, or gives up on a close that goes on answering
// MIDIERR_STILLPLAYING and leaves the handle open.
TEST(WinMMInputGone, ADeviceThatLeavesIsToldGoneAndLetGo)
{
    const struct {
        MMRESULT close;
        Result closed;
        const char* what;
    } cases[] = {
        {MMSYSERR_NOERROR, kNoError, "the close lets go"},
        {MIDIERR_STILLPLAYING, kTimedOut, "the close goes on saying the buffers are queued"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWinMMStandIn winmm({kDrum}, {});
        CRecorder recorder;
        CInputSide in(recorder, 1);
        ASSERT_TRUE(winmm.AwaitQueued(0, kWinMMBuffers));
        winmm.ReceiveSysEx(0, {0xF0, 0x01, 0x02});
        winmm.Settle();
        winmm.Unplug(true, 0);
        winmm.RefuseClose(true, 0, c.close);

        const auto events = recorder.WaitForAll(3);
        ASSERT_EQ(events.size(), 3u);  // Open, the broken message, Close
        EXPECT_EQ(events[1].msg, uint32_t(InMsg::LongError));
        EXPECT_EQ(events[1].bytes, (Bytes{0xF0, 0x01, 0x02}));
        EXPECT_EQ(events[2].msg, uint32_t(InMsg::Close));
        EXPECT_EQ(events[2].value, kGone);

        in.Close();
        EXPECT_EQ(recorder.All().back().msg, uint32_t(InMsg::Close));
        EXPECT_EQ(recorder.All().back().value, c.closed);
        EXPECT_EQ(winmm.OpenHandles(true, 0), c.closed == kNoError ? 0u : 1u);
        EXPECT_EQ(winmm.Refusals(), Calls{});
    }
}

namespace {

// The drum's output opened through the service.
class COutputSide {
public:
    explicit COutputSide(CWinMMStandIn& winmm) : m_winmm(winmm)
    {
        const int index = FindOut(kDrumName);
        EXPECT_GE(index, 0);
        EXPECT_EQ(OutOpen(&m_device, static_cast<unsigned>(index), &CRecorder::Output, &m_recorder),
                  kNoError);
    }

    void Send(const Bytes& message)
    {
        m_buffers.push_back(std::make_unique<CBuffer>(static_cast<uint32_t>(message.size())));
        m_buffers.back()->bytes = message;
        Header* h = &m_buffers.back()->header;
        EXPECT_EQ(OutPrepareHeader(m_device, h), kNoError);
        EXPECT_EQ(OutLongMsg(m_device, h), kNoError);
    }

    // The Done of every message sent.
    std::vector<Event> Done() { return m_recorder.WaitFor(m_buffers.size()); }

    // As the stream closes; the Close notification.
    Event Close()
    {
        EXPECT_EQ(OutReset(m_device), kNoError);
        for (auto& b : m_buffers)
            EXPECT_EQ(OutUnprepareHeader(m_device, &b->header), kNoError);
        EXPECT_EQ(OutClose(m_device), kNoError);
        const auto events = m_recorder.All();
        EXPECT_EQ(events.front().msg, uint32_t(OutMsg::Open));
        EXPECT_EQ(events.back().msg, uint32_t(OutMsg::Close));
        return events.back();
    }

    const Header* Sent(size_t i) const { return &m_buffers[i]->header; }
    size_t Events() { return m_recorder.All().size(); }

private:
    CWinMMStandIn& m_winmm;
    CRecorder m_recorder;
    OutDevice* m_device = nullptr;
    std::vector<std::unique_ptr<CBuffer>> m_buffers;
};

}  // namespace

// Each message goes out from a prepared header, and is unprepared only
// after winmm's done, before the next goes.
TEST(WinMMOutput, MessagesLeaveInOrderEachDoneBeforeTheNext)
{
    CWinMMStandIn winmm({}, {kDrum});
    COutputSide out(winmm);
    EXPECT_EQ(winmm.OpenFlags(false, 0), DWORD{CALLBACK_FUNCTION});
    const std::vector<Bytes> messages = {SysEx(3), SysEx(100), SysEx(5000)};
    for (const Bytes& m : messages)
        out.Send(m);
    const auto done = out.Done();
    ASSERT_EQ(done.size(), messages.size());
    for (size_t i = 0; i < done.size(); ++i) {
        EXPECT_EQ(done[i].value, reinterpret_cast<uintptr_t>(out.Sent(i)));
        EXPECT_EQ(done[i].p2, kNoError);
    }
    EXPECT_EQ(out.Close().value, kNoError);

    EXPECT_EQ(winmm.Sent(0), messages);
    Calls each = {"prepare #0", "longmsg #0", "done #0", "unprepare #0"};
    EXPECT_EQ(winmm.Calls(false, 0), (Calls{"open"} + each + each + each + Calls{"reset", "close"}));
    EXPECT_EQ(winmm.Refusals(), Calls{});
}

// A message the device does not finish is reset and reported timed out,
// and the next goes out. A device that keeps it even through the reset
// keeps its header too: the next goes out from another, and at the close
// the device is left behind.
TEST(WinMMOutput, AMessageThatNeverCompletesIsResetAndTheNextGoesOn)
{
    const struct {
        Hold hold;
        Calls calls;
        Result closed;
        Calls refusals;
    } cases[] = {
        {Hold::UntilReset,
         {"open", "prepare #0", "longmsg #0", "reset", "done #0", "unprepare #0", "prepare #0", "longmsg #0",
          "done #0", "unprepare #0", "reset", "close"},
         kNoError,
         {}},
        {Hold::Forever,
         {"open", "prepare #0", "longmsg #0", "reset", "prepare #1", "longmsg #1", "done #1", "unprepare #1",
          "reset"},
         kTimedOut,
         {"midiOutUnprepareHeader 65"}},
    };
    const Bytes first = SysEx(10), second = SysEx(20);
    for (const auto& c : cases) {
        CWinMMStandIn winmm({}, {kDrum});
        COutputSide out(winmm);
        winmm.HoldOutput(0, c.hold);
        out.Send(first);
        ASSERT_EQ(out.Done().size(), 1u);
        winmm.HoldOutput(0, Hold::None);
        out.Send(second);
        const auto done = out.Done();
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0].p2, kTimedOut);
        EXPECT_EQ(done[1].p2, kNoError);
        EXPECT_EQ(out.Close().value, c.closed);

        EXPECT_EQ(winmm.Sent(0), std::vector<Bytes>{second});
        EXPECT_EQ(winmm.Calls(false, 0), c.calls);
        EXPECT_EQ(winmm.Refusals(), c.refusals);
        const size_t seen = out.Events();
        winmm.GiveBack(false, 0);  // the driver comes round at last
        winmm.Settle();
        EXPECT_EQ(out.Events(), seen);
    }
}

// A message winmm refuses, from a device that left (MMSYSERR_NODRIVER), a
// handle gone stale (MMSYSERR_INVALHANDLE) or Windows 11's MIDI service
// giving up on it (E_ABORT), is done with winmm's code as it came, and the
// next message goes on. The service's HRESULT is worded by Windows.
TEST(WinMMOutput, ARefusedMessageIsDoneWithWinMMsOwnCode)
{
    const auto kAborted = static_cast<MMRESULT>(E_ABORT);
    const struct {
        const char* what;
        MMRESULT code;
        void (*refuse)(CWinMMStandIn& winmm);
        bool gone;
    } cases[] = {
        {"the device left", MMSYSERR_NODRIVER, [](CWinMMStandIn& w) { w.Unplug(false, 0); }, true},
        {"the handle went stale", MMSYSERR_INVALHANDLE, [](CWinMMStandIn& w) { w.Stale(false, 0); }, true},
        {"the service gave up on it", kAborted,
         [](CWinMMStandIn& w) { w.RefuseLongMsg(0, 0, static_cast<MMRESULT>(E_ABORT)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CWinMMStandIn winmm({}, {kDrum});
        COutputSide out(winmm);
        out.Send(SysEx(10));
        ASSERT_EQ(out.Done().size(), 1u);
        c.refuse(winmm);
        out.Send(SysEx(20));
        out.Send(SysEx(30));
        const auto done = out.Done();
        ASSERT_EQ(done.size(), 3u);
        EXPECT_EQ(done[0].p2, kNoError);
        EXPECT_EQ(done[1].p2, c.code);
        EXPECT_EQ(IsGone(static_cast<Result>(done[1].p2)), c.gone);
        EXPECT_EQ(done[2].p2, c.gone ? c.code : kNoError);
        EXPECT_EQ(out.Close().value, kNoError);
        EXPECT_EQ(winmm.OpenHandles(false, 0), 0u);
        const std::vector<Bytes> played =
            c.gone ? std::vector<Bytes>{SysEx(10)} : std::vector<Bytes>{SysEx(10), SysEx(30)};
        EXPECT_EQ(winmm.Sent(0), played);
        EXPECT_EQ(winmm.Refusals(), Calls{});
    }

    // Windows' words, or where it has none (Wine), the code as Windows
    // writes it.
    WCHAR wide[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, kAborted, 0, wide,
                   256, nullptr);
    char windows[256] = {}, text[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, windows, sizeof windows, nullptr, nullptr);
    std::string expected = windows;
    while (!expected.empty() && std::isspace(static_cast<unsigned char>(expected.back())))
        expected.pop_back();
    if (expected.empty())
        expected = "Windows error 0x80004004";
    CWinMMStandIn winmm({}, {});
    ASSERT_EQ(OutGetErrorText(kAborted, text, sizeof text), kNoError);
    EXPECT_EQ(text, expected);
}

// Windows 11's MIDI service opens a device for several handles at once:
// the service's second open of it succeeds, each input hears the device
// whole, closing one leaves the other as it was, and what another program
// sends reaches the device beside our messages.
TEST(WinMMService, ADeviceOpensForSeveralHandles)
{
    CWinMMStandIn winmm({kDrum}, {kDrum});
    winmm.ShareDevices();
    winmm.Fragment(0, {6});
    CRecorder recorders[2];
    CInputSide first(recorders[0], 2), second(recorders[1], 2);
    ASSERT_TRUE(winmm.AwaitQueued(0, 2 * kWinMMBuffers));
    EXPECT_EQ(winmm.OpenHandles(true, 0), 2u);
    winmm.ReceiveSysEx(0, SysEx(30));
    for (CRecorder& recorder : recorders) {
        const auto events = recorder.WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].bytes, SysEx(30));
    }
    first.Close();
    EXPECT_EQ(winmm.OpenHandles(true, 0), 1u);
    winmm.ReceiveSysEx(0, SysEx(12));
    const auto events = recorders[1].WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].bytes, SysEx(12));
    second.Close();

    COutputSide ours(winmm), theirs(winmm);
    ours.Send(SysEx(10));
    ASSERT_EQ(ours.Done().size(), 1u);
    theirs.Send(SysEx(11));
    ASSERT_EQ(theirs.Done().size(), 1u);
    winmm.SendFromAnotherProgram(0, {0xF8});
    winmm.Settle();
    ours.Send(SysEx(12));
    ASSERT_EQ(ours.Done().size(), 2u);
    EXPECT_EQ(winmm.Sent(0), (std::vector<Bytes>{SysEx(10), SysEx(11), {0xF8}, SysEx(12)}));
    EXPECT_EQ(ours.Close().value, kNoError);
    EXPECT_EQ(theirs.Close().value, kNoError);
    EXPECT_EQ(winmm.Refusals(), Calls{});
}

// A device another program has is refused on open with winmm's own code,
// which the service words as winmm does; once it is free, it opens.
TEST(WinMMBackend, ADeviceAnotherProgramHasIsRefusedUntilItIsFree)
{
    CWinMMStandIn winmm({kDrum}, {kDrum});
    winmm.RefuseOpen(true, 0, MMSYSERR_ALLOCATED);
    winmm.RefuseOpen(false, 0, MMSYSERR_ALLOCATED);
    const int in = FindIn(kDrumName), out = FindOut(kDrumName);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CRecorder recorder;
    InDevice* inDevice = nullptr;
    OutDevice* outDevice = nullptr;
    EXPECT_EQ(InOpen(&inDevice, static_cast<unsigned>(in), &CRecorder::Input, &recorder), kAllocated);
    EXPECT_EQ(OutOpen(&outDevice, static_cast<unsigned>(out), &CRecorder::Output, &recorder), kAllocated);
    char text[256];
    ASSERT_EQ(OutGetErrorText(kAllocated, text, sizeof text), kNoError);
    EXPECT_STREQ(text, "stand-in: Ger\xC3\xA4t belegt (out)");
    EXPECT_EQ(winmm.Calls(true, 0), Calls{});
    EXPECT_EQ(winmm.Calls(false, 0), Calls{});

    winmm.RefuseOpen(true, 0, MMSYSERR_NOERROR);
    winmm.RefuseOpen(false, 0, MMSYSERR_NOERROR);
    ASSERT_EQ(InOpen(&inDevice, static_cast<unsigned>(in), &CRecorder::Input, &recorder), kNoError);
    ASSERT_EQ(OutOpen(&outDevice, static_cast<unsigned>(out), &CRecorder::Output, &recorder), kNoError);
    EXPECT_EQ(InClose(inDevice), kNoError);
    EXPECT_EQ(OutClose(outDevice), kNoError);
    EXPECT_EQ(winmm.Refusals(), Calls{});
}

// winmm words the codes it knows, in UTF-8 whatever the system's code page,
// the service those it alone has.
TEST(WinMMBackend, ErrorTextsAreWinMMsOwn)
{
    CWinMMStandIn winmm({}, {});
    char text[256];
    EXPECT_EQ(InGetErrorText(kStillPlaying, text, sizeof text), kNoError);
    EXPECT_STREQ(text, "stand-in: buffers still queued (in)");
    EXPECT_EQ(OutGetErrorText(kAllocated, text, sizeof text), kNoError);
    EXPECT_STREQ(text, "stand-in: Ger\xC3\xA4t belegt (out)");
    char small[9];
    EXPECT_EQ(OutGetErrorText(kStillPlaying, small, sizeof small), kNoError);
    EXPECT_STREQ(small, "stand-in");
    // Cut before a character that does not fit whole, never inside it.
    char cut[15];
    EXPECT_EQ(InGetErrorText(kAllocated, cut, sizeof cut), kNoError);
    EXPECT_STREQ(cut, "stand-in: Ger");
    char fits[16];
    EXPECT_EQ(InGetErrorText(kAllocated, fits, sizeof fits), kNoError);
    EXPECT_STREQ(fits, "stand-in: Ger\xC3\xA4");
    EXPECT_EQ(InGetErrorText(kTimedOut, text, sizeof text), kNoError);
    EXPECT_STREQ(text, "The MIDI device did not answer in time.");
    EXPECT_NE(InGetErrorText(12345, text, sizeof text), kNoError);
}

// The real winmm has no devices here: it lists none, nothing of it opens,
// its error texts come through, and a virtual device beside it lists, opens
// and closes as ever, all without a word on stderr.
TEST(WinMMSystem, NoDevicesAndAWholeCycleEndsCleanly)
{
    CStderrCapture capture;
    const unsigned ins = InGetNumDevs(), outs = OutGetNumDevs();
    const int drumIn = FindIn(kDrumName), drumOut = FindOut(kDrumName);
    InDevice* in = nullptr;
    OutDevice* out = nullptr;
    const Result inOpened = InOpen(&in, 0, nullptr, nullptr);
    const Result outOpened = OutOpen(&out, 0, nullptr, nullptr);
    char text[256] = {}, direct[256] = {};
    const Result worded = InGetErrorText(kBadDeviceId, text, sizeof text);
    WCHAR wide[MAXERRORLENGTH] = {};
    midiInGetErrorTextW(MMSYSERR_BADDEVICEID, wide, MAXERRORLENGTH);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, direct, sizeof direct, nullptr, nullptr);

    auto echo = Virtual::CreateEcho("Echo beside winmm");
    const int echoIn = FindIn("Echo beside winmm"), echoOut = FindOut("Echo beside winmm");
    CRecorder recorder;
    InDevice* echoInDevice = nullptr;
    OutDevice* echoOutDevice = nullptr;
    EXPECT_EQ(InOpen(&echoInDevice, static_cast<unsigned>(echoIn), &CRecorder::Input, &recorder), kNoError);
    EXPECT_EQ(OutOpen(&echoOutDevice, static_cast<unsigned>(echoOut), &CRecorder::Output, &recorder),
              kNoError);
    EXPECT_EQ(InStart(echoInDevice), kNoError);
    EXPECT_EQ(InReset(echoInDevice), kNoError);
    EXPECT_EQ(InClose(echoInDevice), kNoError);
    EXPECT_EQ(OutReset(echoOutDevice), kNoError);
    EXPECT_EQ(OutClose(echoOutDevice), kNoError);
    const std::string said = capture.Text();

    EXPECT_EQ(ins, 0u);
    EXPECT_EQ(outs, 0u);
    EXPECT_EQ(drumIn, -1);
    EXPECT_EQ(drumOut, -1);
    EXPECT_EQ(inOpened, kBadDeviceId);
    EXPECT_EQ(outOpened, kBadDeviceId);
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(worded, kNoError);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_STREQ(text, direct);
    EXPECT_EQ(echoIn, 0);
    EXPECT_EQ(echoOut, 0);
    EXPECT_EQ(recorder.All().size(), 4u);  // each device opened and closed
    EXPECT_EQ(said, "");
}
