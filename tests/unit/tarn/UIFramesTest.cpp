// Display protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "FrameTestSupport.h"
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
    void Record(const char* handler, const M& m) { FrameTest::Record(calls, handler, m); }
};

auto MakeRecorder = [](CPortMIDICapture* port) { return CUIRecorder(port); };

Bytes UIFrame(uint8_t id, const Bytes& payload) { return Framed(6, 1, id, payload); }

Bytes Ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

constexpr std::string_view kText40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";

TEST(UIFrames, GoldenFramesBothWays)
{
    const std::vector<CGolden> table = {
        Row<CQryInfo>("CQryInfo", "OnQryInfo", {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x04, 0x7D, 0xF7}, kNothing),
        Row<CReqBegin>("CReqBegin", "OnReqBegin", {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x00, 0x5D, 0xF7}, kNothing),
        Row<CReqEnd>("CReqEnd", "OnReqEnd", {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x02, 0x4D, 0xF7}, kNothing),
        Row<CReqText>("CReqText Erasing...", "OnReqText",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x06,
             0x00, 0x00, 0x00,        // Index, Arg1, Arg2
             0x00, 0x00, 0x00, 0x0A,  // length 10, plain
             0x45, 0x72, 0x61, 0x73, 0x69, 0x6E, 0x67, 0x2E, 0x2E, 0x2E,
             0x7C, 0xF7},
            [](CReqText& m) { m.SetText("Erasing..."); }),
        Row<CReqText>("CReqText empty, index 2", "OnReqText",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x06, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3D, 0xF7},
            [](CReqText& m) { m.Index = 2; }),
        Row<CReqText>("CReqText of 40 characters goes out as 33, comes back as 32", "OnReqText",
            UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21}, Ascii(kText40.substr(0, 33))})),
            [](CReqText& m) { m.SetText(kText40); },
            [](CReqText& m) { m.SetText(kText40.substr(0, 32)); }),
        Row<CReqProgress>("CReqProgress 50", "OnReqProgress",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x07, 0x00, 0x00, 0x00, 0x32, 0x3F, 0xF7},
            [](CReqProgress& m) { m.Value = 50; }),
        Row<CReqProgress>("CReqProgress 100 with Arg1", "OnReqProgress",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x07, 0x00, 0x01, 0x00, 0x64, 0x39, 0xF7},
            [](CReqProgress& m) { m.Arg1 = 1; m.Value = 100; }),
        Row<CAckBegin>("CAckBegin 1", "OnAckBegin",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x5A, 0xF7},
            [](CAckBegin& m) { m.Result = 1; }),
        Row<CAckEnd>("CAckEnd 0", "OnAckEnd",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x70, 0xF7},
            [](CAckEnd& m) { m.Result = 0; }),
        Row<CAckEnd>("CAckEnd 2", "OnAckEnd",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0x60, 0xF7},
            [](CAckEnd& m) { m.Result = 2; }),
        Row<CRpyInfo>("CRpyInfo one entry", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x05,
             0x00, 0x00, 0x00, 0x00,  // Result 0
             0x01,                    // Count
             0x00, 0x02, 0x01,        // First, Second, Third
             0x10, 0xF7},
            [](CRpyInfo& m) { m.Result = 0; m.Count = 1; m.Entries[0] = {0, 2, 1}; }),
        Row<CRpyInfo>("CRpyInfo Count 9 carries 8 entries", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x06, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x09,
             0x00, 0x01, 0x02, 0x01, 0x02, 0x03, 0x02, 0x03, 0x04, 0x03, 0x04, 0x05,
             0x04, 0x05, 0x06, 0x05, 0x06, 0x07, 0x06, 0x07, 0x08, 0x07, 0x08, 0x09, 0x54, 0xF7},
            [](CRpyInfo& m) {
                m.Result = 0;
                m.Count = 9;
                for (int i = 0; i < 8; ++i)
                    m.Entries[i] = {i, i + 1, i + 2};
            },
            [](CRpyInfo& m) {
                m.Result = 0;
                m.Count = 8;
                for (int i = 0; i < 8; ++i)
                    m.Entries[i] = {i, i + 1, i + 2};
            }),
    };
    CheckGoldenTable<CUIRecorder>(table, MakeRecorder);
}

TEST(UIFrames, ReceivedTextKeeps32Characters)
{
    CPortMIDICapture port;
    CUIRecorder ui(&port);
    port.Register(&ui);
    EXPECT_EQ(port.Feed(UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28}, Ascii(kText40)}))),
              Tarn::Port::kOK);
    EXPECT_EQ(ui.calls, std::vector<std::string>{
        "OnReqText Index=0 Arg1=0 Arg2=0 Text=\"" + std::string(kText40.substr(0, 32)) + "\""});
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
    CheckRefused<CUIRecorder>({
        {"CAckBegin three bytes", UIFrame(1, {0x00, 0x00, 0x00})},
        {"CAckEnd empty", UIFrame(3, {})},
        {"CRpyInfo without Count", UIFrame(5, {0x00, 0x00, 0x00, 0x00})},
        {"CRpyInfo Count 4 with one entry", UIFrame(5, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x01})},
        {"CRpyInfo entry cut", UIFrame(5, {0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x01, 0x00})},
        {"CReqText without Arg2", UIFrame(6, {0x00, 0x00})},
        {"CReqText length cut", UIFrame(6, {0x00, 0x00, 0x00, 0x00, 0x00})},
        {"CReqText length 20, five characters", UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14}, Ascii("Erase")}))},
        {"CReqText length 0xFFFFFFFF", UIFrame(6, {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x42})},
        {"CReqProgress three bytes", UIFrame(7, {0x00, 0x00, 0x00})},
    }, MakeRecorder);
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

} // namespace
