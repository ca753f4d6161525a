// The display client: its states, what it answers to its owner, and the
// frames it sends, against a port that keeps its output in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brisa/protocol/ui/UIProtocol.h"
#include "tarn/port/PortCapture.h"
#include "tests/support/TestLoop.h"

using namespace std::chrono_literals;
using Brisa::Protocol::UI::CUIProtocol;
using Brisa::Protocol::UI::IUIFinish;
using Tarn::Port::CBitStream;
using Tarn::Port::CByteCount;
using Tarn::Port::CPortMIDICapture;
namespace UI = Tarn::Protocol::UI;
using Bytes = std::vector<uint8_t>;

namespace {

// Records each callback the client makes as one string, so a test can compare the whole order of
// calls at once; the info callback keeps only its count and ignores the entries pointer.
struct CFinishLog final : IUIFinish {
    std::vector<std::string> calls;
    void AfterUIBegin(bool failed) override { calls.push_back(failed ? "begin failed" : "begin"); }
    void AfterUIEnd(bool failed) override { calls.push_back(failed ? "end failed" : "end"); }
    void OnInfoRecevied(bool failed, int count, const UI::CUIInfoEntry*) override
    {
        calls.push_back((failed ? "info failed " : "info ") + std::to_string(count));
    }
};

// The frame `msg` makes when bound to `protocol`.
Bytes Encoded(Tarn::Port::CMsgBase& msg)
{
    // The frame is written into a 256-byte local buffer, and Encode's result is taken as the
    // number of bytes to copy out.
    uint8_t buffer[256];
    CBitStream s(buffer, CByteCount(sizeof buffer));
    const uint32_t n = msg.Encode(s);
    return Bytes(buffer, buffer + n);
}

// Every test gets a port that keeps what is sent and can feed frames back, a log of the client's
// callbacks, and a client wired to both. The test loop is set up once per suite, so timers and
// posted events can be pumped.
class DisplayClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TestLoop::Init(); }

    // Answers as the instrument sends them, fed through the port's checks.
    void AckBegin(uint32_t result)
    {
        UI::CAckBegin m(&m_client);
        m.Result = result;
        m_port.Feed(Encoded(m));
    }
    void AckEnd(uint32_t result)
    {
        UI::CAckEnd m(&m_client);
        m.Result = result;
        m_port.Feed(Encoded(m));
    }
    // A count of ~0u stands for entries.size(). Only the first eight entries are copied, because
    // the message holds eight, so a test can send Count 9 with eight entries, as the golden frame
    // does.
    void RpyInfo(uint32_t result, std::vector<UI::CUIInfoEntry> entries, uint32_t count = ~0u)
    {
        UI::CRpyInfo m(&m_client);
        m.Result = result;
        m.Count = count == ~0u ? static_cast<uint32_t>(entries.size()) : count;
        for (size_t i = 0; i < entries.size() && i < 8; ++i)
            m.Entries[i] = entries[i];
        m_port.Feed(Encoded(m));
    }
    // Unlike the answers above, this is not fed to the port. It is returned, to compare with what
    // the client sent.
    Bytes Progress(int index, int arg1, int value)
    {
        UI::CReqProgress m(&m_client);
        m.Index = index;
        m.Arg1 = arg1;
        m.Value = value;
        return Encoded(m);
    }

    CPortMIDICapture m_port;
    CFinishLog m_log;
    // Long enough never to run out while a test feeds the answers.
    CUIProtocol m_client{&m_port, &m_log, 20000};
};

TEST_F(DisplayClientTest, WholeExchangeInTheExpectedOrder)
{
    EXPECT_EQ(m_client.QueryInfo(), 0);
    EXPECT_EQ(m_client.GetState(), CUIProtocol::WaitInfo);
    // Begin returns 2 while the info answer is still awaited; 0 means the frame went out.
    EXPECT_EQ(m_client.Begin(), 2);  // one awaited answer at a time
    RpyInfo(0, {{0, 2, 1}});
    EXPECT_EQ(m_client.Begin(), 0);
    AckBegin(1);  // a refused begin leaves the client usable
    EXPECT_EQ(m_client.GetState(), CUIProtocol::Idle);
    EXPECT_EQ(m_client.ShowText("Erasing..."), 0);
    EXPECT_EQ(m_client.ShowProgress(50), 0);
    EXPECT_EQ(m_client.End(), 0);
    AckEnd(0);
    EXPECT_EQ(m_client.GetState(), CUIProtocol::Idle);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"info 1", "begin failed", "end"}));

    const auto& sent = m_port.Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0], (Bytes{0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x04, 0x7D, 0xF7}));
    EXPECT_EQ(sent[1], (Bytes{0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x00, 0x5D, 0xF7}));
    // The "Erasing..." frame is 4 + 3 + 3 + 4 + 10 + 2 = 26 bytes, matching the golden frame.
    EXPECT_EQ(sent[2].size(), 26u);
    EXPECT_EQ(sent[3], Progress(0, 1, 50));  // the entry's Second is above 1
    EXPECT_EQ(sent[4], (Bytes{0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x02, 0x4D, 0xF7}));
}

TEST_F(DisplayClientTest, RefusedInfoKeepsWaitingUntilAPositiveOne)
{
    m_client.QueryInfo();
    // A reply with Result 2 is logged as "info failed 0". It stops the time-out but leaves the
    // client in WaitInfo, so Begin is still refused.
    RpyInfo(2, {{0, 0, 0}});
    EXPECT_EQ(m_client.GetState(), CUIProtocol::WaitInfo);
    EXPECT_FALSE(m_client.IsRunning());
    EXPECT_EQ(m_client.Begin(), 2);
    RpyInfo(0, std::vector<UI::CUIInfoEntry>(8, {1, 0, 0}), 9);  // a count of 9 keeps 8
    EXPECT_EQ(m_client.GetState(), CUIProtocol::Idle);
    EXPECT_EQ(m_client.GetInfoCount(), 8);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"info failed 0", "info 8"}));
}

TEST_F(DisplayClientTest, RefusedEndAndStrayAnswers)
{
    // Neither answer was asked for, so neither reaches the log.
    AckBegin(0);  // not awaited: ignored
    AckEnd(0);
    EXPECT_TRUE(m_log.calls.empty());
    m_client.End();
    // A nonzero Result in the end acknowledgement puts the client in Failed, and from there
    // QueryInfo returns 2.
    AckEnd(3);
    EXPECT_EQ(m_client.GetState(), CUIProtocol::Failed);
    EXPECT_EQ(m_client.QueryInfo(), 2);
    EXPECT_EQ(m_log.calls, (std::vector<std::string>{"end failed"}));
}

// An answer that the client does not await is ignored and leaves the
// time-out of the request that waits running, so that request still ends.
TEST_F(DisplayClientTest, StrayAnswersLeaveTheWaitingRequestsTimeOut)
{
    // Checks that the awaited state is unchanged, the time-out still runs and no callback was
    // made.
    auto expectStillWaiting = [&](int state) {
        EXPECT_EQ(m_client.GetState(), state);
        EXPECT_TRUE(m_client.IsRunning());
        EXPECT_TRUE(m_log.calls.empty());
    };
    m_client.QueryInfo();
    AckBegin(0);
    AckEnd(0);
    expectStillWaiting(CUIProtocol::WaitInfo);
    RpyInfo(0, {{0, 2, 1}});
    m_log.calls.clear();
    m_client.Begin();
    AckEnd(0);
    RpyInfo(0, {{0, 2, 1}});
    expectStillWaiting(CUIProtocol::WaitBegin);
    AckBegin(0);
    m_log.calls.clear();
    m_client.End();
    AckBegin(0);
    RpyInfo(0, {{0, 2, 1}});
    expectStillWaiting(CUIProtocol::WaitEnd);

    // A 30 ms client shows the stray answer does not stop the time-out: the notice fires and the
    // state becomes Failed.
    CUIProtocol client(&m_port, &m_log, 30);
    int notices = 0;
    client.SetTimeoutNotice([&] { ++notices; });
    client.QueryInfo();
    AckEnd(0);
    EXPECT_TRUE(TestLoop::PumpUntil([&] { return notices > 0; }));
    EXPECT_EQ(client.GetState(), CUIProtocol::Failed);
}

// A message larger than the send buffer is not sent and no answer is
// awaited for it; the stream over the buffer never reaches past it.
TEST_F(DisplayClientTest, AMessageLargerThanTheBufferIsNotSent)
{
    {
        // A 12-byte send buffer fits the 9-byte query but not the 13-byte progress frame (4 + 3 +
        // 3 + 1 + 2) or the 26-byte text. Both are refused with 3, and the state stays Idle.
        CUIProtocol client(&m_port, &m_log, 20000, 12);
        EXPECT_EQ(client.QueryInfo(), 0);  // 9 bytes
        RpyInfo(0, {{0, 2, 1}});
        EXPECT_EQ(client.ShowProgress(50), 3);        // 13 bytes
        EXPECT_EQ(client.ShowText("Erasing..."), 3);  // 26 bytes
        EXPECT_EQ(client.GetState(), CUIProtocol::Idle);
    }
    CUIProtocol client(&m_port, &m_log, 20000, 8);
    EXPECT_EQ(client.QueryInfo(), 3);
    EXPECT_EQ(client.Begin(), 3);
    EXPECT_EQ(client.GetState(), CUIProtocol::Idle);
    EXPECT_FALSE(client.IsRunning());
    // The one frame sent is the first client's query; the client with the 8-byte buffer sent
    // nothing.
    ASSERT_EQ(m_port.Sent().size(), 1u);
    EXPECT_EQ(m_port.Sent()[0], (Bytes{0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x04, 0x7D, 0xF7}));
}

TEST_F(DisplayClientTest, TextAndProgressNeedReportedEntries)
{
    // With no entries reported yet, text and progress are refused with 3.
    EXPECT_EQ(m_client.ShowText("x"), 3);
    EXPECT_EQ(m_client.ShowProgress(1), 3);
    m_client.QueryInfo();
    RpyInfo(0, {{0, 1, 0}});
    // Index 8 and beyond lie outside the table of eight entries.
    EXPECT_EQ(m_client.SendProgress(10, 8), 3);
    EXPECT_EQ(m_client.SendProgress(10, -1), 3);
    EXPECT_EQ(m_client.SendProgress(10, 7), 0);
    // Forty characters are accepted but go out as 33, which sent[2] checks.
    EXPECT_EQ(m_client.ShowText(wxString(40, 'a')), 0);
    EXPECT_EQ(m_client.ShowText(wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F"
                                                   "e")),
              0);

    const auto& sent = m_port.Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1], Progress(7, 0, 10));
    UI::CReqText text(&m_client);
    text.SetText(std::string(33, 'a'));
    EXPECT_EQ(sent[2], Encoded(text));
    // Each of the two non-ASCII characters goes out as one '?'.
    text.SetText("Gr??e");
    EXPECT_EQ(sent[3], Encoded(text));
}

TEST_F(DisplayClientTest, TimeOutFailsQuietlyAndTellsTheNotice)
{
    CUIProtocol client(&m_port, &m_log, 30);
    int notices = 0;
    client.SetTimeoutNotice([&] { ++notices; });
    client.QueryInfo();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return notices > 0; }));
    // Pumping a second 30 ms period shows the notice is given only once per time-out.
    TestLoop::PumpPast(60ms);  // a second time-out
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(client.GetState(), CUIProtocol::Failed);
    UI::CRpyInfo late(&client);
    late.Result = 0;
    late.Count = 1;
    // A reply arriving after the time-out changes neither the state nor the log.
    m_port.Feed(Encoded(late));
    EXPECT_EQ(client.GetState(), CUIProtocol::Failed);
    EXPECT_TRUE(m_log.calls.empty());
    EXPECT_EQ(client.Begin(), 2);
}

TEST_F(DisplayClientTest, ClientWithoutAPortRefusesEverything)
{
    // With no port, every request returns 3 and the client never leaves Idle.
    CUIProtocol client(nullptr, &m_log, 20000);
    EXPECT_EQ(client.QueryInfo(), 3);
    EXPECT_EQ(client.Begin(), 3);
    EXPECT_EQ(client.End(), 3);
    EXPECT_EQ(client.SendText("x", 0), 3);
    EXPECT_EQ(client.SendProgress(1, 0), 3);
    EXPECT_EQ(client.GetState(), CUIProtocol::Idle);
}

}  // namespace
