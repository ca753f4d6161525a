// Control protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "FrameChecks.h"
#include "GoldenFrames.h"

using namespace FrameTest;
using namespace Tarn::Protocol::Ctrl;

namespace {

// The shared checks call this to build a recorder on the capture port each of them makes.
auto MakeRecorder = [](CPortMIDICapture* port) { return CCtrlRecorder(port); };

TEST(CtrlFrames, GoldenFramesBothWays) { CheckGoldenTable(CtrlGoldenFrames(), MakeRecorder); }

TEST(CtrlFrames, ProtocolListSkipsUnknownTypesAndKeepsLaterDuplicate)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    // Without registering, frames fed to the port reach no handler and rec.calls stays empty.
    port.Register(&rec);
    // Count 3: (20, 5) is read and skipped, then type 2 twice.
    EXPECT_EQ(port.Feed({0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x03, 0x03, 0x14, 0x05, 0x02, 0x01, 0x02, 0x03,
                         0x5E, 0xF7}),
              Tarn::Port::kOK);
    // Type 20 is missing from the record, and type 2 appears once, with 3, the value of its later
    // pair.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"OnRpyProtocol Protocols=1,2:3"});
}

TEST(CtrlFrames, OtherVersionOrUnknownIdReachesNoHandler)
{
    // Each frame has a version other than the one the handlers take, or an id past theirs. The
    // port must drop it before any handler runs.
    CheckIgnored(
        {
            {"version 1", Framed(CCtrlBase::kType, 1, 0, {})},
            {"version 0x7F", Framed(CCtrlBase::kType, 0x7F, 1, Bytes(18, 0))},
            {"id 10", CtrlFrame(10, {})},
            {"id 0x7F", CtrlFrame(0x7F, {0x01})},
        },
        MakeRecorder);
}

TEST(CtrlFrames, PayloadShorterThanLayoutIsRefused)
{
    // In each case the payload ends before its layout does. For example, count 3 needs six bytes
    // of pairs but only four follow, and count 255 claims far more than two bytes.
    CheckRefused(
        {
            {"CRpyVersion without payload", CtrlFrame(1, {})},
            {"CRpyVersion one byte short", CtrlFrame(1, Bytes(17, 0))},
            {"CRpyVersion cut inside Version", CtrlFrame(1, Bytes(9, 0))},
            {"CRpyProtocol without count", CtrlFrame(3, {})},
            {"CRpyProtocol count past the frame", CtrlFrame(3, {0x03, 0x02, 0x01, 0x06, 0x01})},
            {"CRpyProtocol count 255", CtrlFrame(3, {0xFF, 0x02, 0x01})},
            {"CRpyProtocol half a pair", CtrlFrame(3, {0x01, 0x02})},
            {"CReqReboot without target", CtrlFrame(4, {})},
            {"CReqBoot four bytes", CtrlFrame(5, {0x00, 0x00, 0x10, 0x00})},
            {"CQryVersionSpec without target", CtrlFrame(6, {})},
            {"CRpyVersionSpec without Build", CtrlFrame(7, {0x00, 0x00, 0x4B, 0x00})},
            {"CReqSetSerial empty", CtrlFrame(8, {})},
            {"CAckSetSerial empty", CtrlFrame(9, {})},
        },
        MakeRecorder);
}

TEST(CtrlFrames, TooSmallSendBufferGivesZeroAndStaysInside)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    CRpyVersion version(&rec);
    version.Version = 300;
    // Two entries make the protocol list longer than an empty one. CheckTooSmallBuffer then checks
    // that each message, given a buffer too small for it, encodes to 0 and writes nothing past
    // that buffer.
    CheckTooSmallBuffer(version);
    CRpyProtocol list(&rec);
    list.SetSupported(2, 1);
    list.SetSupported(6, 1);
    CheckTooSmallBuffer(list);
    CReqReboot reboot(&rec);
    CheckTooSmallBuffer(reboot);
}

TEST(CtrlFrames, SentThroughTheProtocolAsEncoded)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    uint8_t buffer[128];
    CBitStream s(buffer, CByteCount(sizeof buffer));
    CQryVersion query(&rec);
    // Nine bytes is the whole frame from F0 to F7, since this query carries no payload.
    ASSERT_EQ(query.Encode(s), 9u);
    rec.Send(s);
    ASSERT_EQ(port.Sent().size(), 1u);
    // Send passes the encoded bytes on unchanged, so the port records exactly the one frame that
    // was encoded.
    EXPECT_EQ(Hex(port.Sent()[0]), "F0 7D 7F 7F 07 00 00 5F F7");
}

}  // namespace
