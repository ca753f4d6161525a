// Display protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "FrameChecks.h"
#include "GoldenFrames.h"

using namespace FrameTest;
using namespace Tarn::Protocol::UI;

namespace {

// Each checker makes its own capture port and gets a recorder bound to it through this lambda.
auto MakeRecorder = [](CPortMIDICapture* port) { return CUIRecorder(port); };

TEST(UIFrames, GoldenFramesBothWays) { CheckGoldenTable(UIGoldenFrames(), MakeRecorder); }

// The length field is 0x28, forty characters follow, the frame is still accepted, and the handler
// sees only the first 32 of them.
TEST(UIFrames, ReceivedTextKeeps32Characters)
{
    CPortMIDICapture port;
    CUIRecorder ui(&port);
    port.Register(&ui);
    // The payload is three one-byte fields (Index, Arg1, Arg2), then the four-byte text length,
    // then the characters.
    EXPECT_EQ(port.Feed(UIFrame(6, Concat({{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28}, Ascii(kText40)}))),
              Tarn::Port::kOK);
    EXPECT_EQ(ui.calls, std::vector<std::string>{"OnReqText Index=0 Arg1=0 Arg2=0 Text=\"" +
                                                 std::string(kText40.substr(0, 32)) + "\""});
}

// Frames with a version other than 1, or with an id outside 1 to 7, are dropped without a handler
// call and without counting as refused.
TEST(UIFrames, OtherVersionOrUnknownIdReachesNoHandler)
{
    CheckIgnored(
        {
            {"version 0", Framed(CUIBase::kType, 0, 0, {})},
            {"version 2", Framed(CUIBase::kType, 2, 1, {0x00, 0x00, 0x00, 0x00})},
            {"id 8", UIFrame(8, {})},
            {"id 0x7F", UIFrame(0x7F, {0x00})},
        },
        MakeRecorder);
}

TEST(UIFrames, PayloadShorterThanLayoutIsRefused)
{
    // Each row ends a layout early, or declares more than it carries. Count 4 with one three-byte
    // entry is refused, and so is a text length of 20 or 0xFFFFFFFF when only five or two
    // characters follow.
    CheckRefused(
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

// CheckTooSmallBuffer encodes each message into buffers too small to hold it and expects a zero
// length with no bytes written past the end.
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
