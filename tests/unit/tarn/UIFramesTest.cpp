// Display protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "GoldenFrames.h"
#include "tarn/protocol/ui/UIBase.h"

using namespace FrameTest;
using namespace Tarn::Protocol::UI;

namespace {

class CUIRecorder final : public CUIBase {
public:
    using CUIBase::CUIBase;

    void OnReqProgress(const CReqProgress& m) override { Record("OnReqProgress", m); }
    void OnReqText(const CReqText& m) override { Record("OnReqText", m); }
    void OnQryInfo(const CQryInfo& m) override { Record("OnQryInfo", m); }
    void OnReqEnd(const CReqEnd& m) override { Record("OnReqEnd", m); }
    void OnReqBegin(const CReqBegin& m) override { Record("OnReqBegin", m); }
    void OnRpyInfo(const CRpyInfo& m) override { Record("OnRpyInfo", m); }
    void OnAckEnd(const CAckEnd& m) override { Record("OnAckEnd", m); }
    void OnAckBegin(const CAckBegin& m) override { Record("OnAckBegin", m); }

    std::vector<std::string> calls;

private:
    template <class M>
    void Record(const char* handler, const M& m)
    {
        FrameTest::Record(calls, handler, m);
    }
};

auto MakeRecorder = [](CPortMIDICapture* port) { return CUIRecorder(port); };

TEST(UIFrames, GoldenFramesBothWays) { CheckGoldenTable<CUIRecorder>(UIGoldenFrames(), MakeRecorder); }

TEST(UIFrames, ReceivedTextKeeps32Characters)
{
    CPortMIDICapture port;
    CUIRecorder ui(&port);
    port.Register(&ui);
    EXPECT_EQ(port.Feed(UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28}, Ascii(kText40)}))),
              Tarn::Port::kOK);
    EXPECT_EQ(ui.calls, std::vector<std::string>{"OnReqText Index=0 Arg1=0 Arg2=0 Text=\"" +
                                                 std::string(kText40.substr(0, 32)) + "\""});
}

TEST(UIFrames, MessageDefaults)
{
    EXPECT_EQ(CAckBegin(nullptr).Result, 1u);
    EXPECT_EQ(CAckEnd(nullptr).Result, 1u);
    const CRpyInfo info(nullptr);
    EXPECT_EQ(info.Result, 1u);
    EXPECT_EQ(info.Count, 0u);
    EXPECT_EQ(info.Entries[7].Third, 0);
}

TEST(UIFrames, OtherVersionOrUnknownIdReachesNoHandler)
{
    const std::pair<const char*, Bytes> frames[] = {
        {"version 0", Framed(6, 0, 0, {})},
        {"version 2", Framed(6, 2, 1, {0x00, 0x00, 0x00, 0x00})},
        {"id 8", UIFrame(8, {})},
        {"id 0x7F", UIFrame(0x7F, {0x00})},
    };
    for (const auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        CPortMIDICapture port;
        CUIRecorder ui(&port);
        port.Register(&ui);
        EXPECT_EQ(port.Feed(frame), Tarn::Port::kOK);
        EXPECT_TRUE(ui.calls.empty());
    }
}

TEST(UIFrames, PayloadShorterThanLayoutIsRefused)
{
    CheckRefused<CUIRecorder>(
        {
            {"CAckBegin three bytes", UIFrame(1, {0x00, 0x00, 0x00})},
            {"CAckEnd empty", UIFrame(3, {})},
            {"CRpyInfo without Count", UIFrame(5, {0x00, 0x00, 0x00, 0x00})},
            {"CRpyInfo Count 4 with one entry", UIFrame(5, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x01})},
            {"CRpyInfo entry cut", UIFrame(5, {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00})},
            {"CReqText without Arg2", UIFrame(6, {0x00, 0x00})},
            {"CReqText length cut", UIFrame(6, {0x00, 0x00, 0x00, 0x00, 0x00})},
            {"CReqText length 20, five characters",
             UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}, Ascii("Erase")}))},
            {"CReqText length 0xFFFFFFFF",
             UIFrame(6, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x42})},
            {"CReqProgress three bytes", UIFrame(7, {0x00, 0x00, 0x00})},
        },
        MakeRecorder);
}

TEST(UIFrames, TooSmallSendBufferGivesZeroAndStaysInside)
{
    CPortMIDICapture port;
    CUIRecorder ui(&port);
    CReqText text(&ui);
    text.SetText(kText40);
    CheckTooSmallBuffer(text);
    CRpyInfo info(&ui);
    info.Count = 8;
    CheckTooSmallBuffer(info);
}

}  // namespace
