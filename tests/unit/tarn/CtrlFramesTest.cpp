// Control protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "GoldenFrames.h"
#include "tarn/protocol/ctrl/CtrlBase.h"

using namespace FrameTest;
using namespace Tarn::Protocol::Ctrl;

namespace {

class CCtrlRecorder final : public CCtrlBase {
public:
    using CCtrlBase::CCtrlBase;

    void OnReqSetSerial(const CReqSetSerial& m) override { Record("OnReqSetSerial", m); }
    void OnQryVersionSpec(const CQryVersionSpec& m) override { Record("OnQryVersionSpec", m); }
    void OnReqBoot(const CReqBoot& m) override { Record("OnReqBoot", m); }
    void OnReqReboot(const CReqReboot& m) override { Record("OnReqReboot", m); }
    void OnQryProtocol(const CQryProtocol& m) override { Record("OnQryProtocol", m); }
    void OnQryVersion(const CQryVersion& m) override { Record("OnQryVersion", m); }
    void OnAckSetSerial(const CAckSetSerial& m) override { Record("OnAckSetSerial", m); }
    void OnRpyVersionSpec(const CRpyVersionSpec& m) override { Record("OnRpyVersionSpec", m); }
    void OnRpyProtocol(const CRpyProtocol& m) override { Record("OnRpyProtocol", m); }
    void OnRpyVersion(const CRpyVersion& m) override { Record("OnRpyVersion", m); }

    std::vector<std::string> calls;

private:
    template <class M>
    void Record(const char* handler, const M& m)
    {
        FrameTest::Record(calls, handler, m);
    }
};

auto MakeRecorder = [](CPortMIDICapture* port) { return CCtrlRecorder(port); };

TEST(CtrlFrames, GoldenFramesBothWays) { CheckGoldenTable<CCtrlRecorder>(CtrlGoldenFrames(), MakeRecorder); }

TEST(CtrlFrames, ProtocolListSkipsUnknownTypesAndKeepsLaterDuplicate)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    port.Register(&rec);
    // Count 3: (20, 5) is read and skipped, then type 2 twice.
    EXPECT_EQ(port.Feed({0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x03, 0x03, 0x14, 0x05, 0x02, 0x01, 0x02, 0x03,
                         0x5E, 0xF7}),
              Tarn::Port::kOK);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"OnRpyProtocol Protocols=1,2:3"});
}

TEST(CtrlFrames, UndecodedVersionSpecReadsAsNoVersion)
{
    const CRpyVersionSpec reply(nullptr);
    EXPECT_EQ(reply.GetTarget(), 3);
    EXPECT_EQ(reply.GetVersion(), 0xFFFF);
    EXPECT_EQ(reply.GetBuild(), 0xFFFF);
}

TEST(CtrlFrames, OtherVersionOrUnknownIdReachesNoHandler)
{
    const std::pair<const char*, Bytes> frames[] = {
        {"version 1", Framed(7, 1, 0, {})},
        {"version 0x7F", Framed(7, 0x7F, 1, Bytes(18, 0))},
        {"id 10", Framed(7, 0, 10, {})},
        {"id 0x7F", Framed(7, 0, 0x7F, {0x01})},
    };
    for (const auto& [name, frame] : frames) {
        SCOPED_TRACE(name);
        CPortMIDICapture port;
        CCtrlRecorder rec(&port);
        port.Register(&rec);
        EXPECT_EQ(port.Feed(frame), Tarn::Port::kOK);
        EXPECT_TRUE(rec.calls.empty());
    }
}

TEST(CtrlFrames, PayloadShorterThanLayoutIsRefused)
{
    CheckRefused<CCtrlRecorder>(
        {
            {"CRpyVersion without payload", Framed(7, 0, 1, {})},
            {"CRpyVersion one byte short", Framed(7, 0, 1, Bytes(17, 0))},
            {"CRpyVersion cut inside Version", Framed(7, 0, 1, Bytes(9, 0))},
            {"CRpyProtocol without count", Framed(7, 0, 3, {})},
            {"CRpyProtocol count past the frame", Framed(7, 0, 3, {0x03, 0x02, 0x01, 0x06, 0x01})},
            {"CRpyProtocol count 255", Framed(7, 0, 3, {0xFF, 0x02, 0x01})},
            {"CRpyProtocol half a pair", Framed(7, 0, 3, {0x01, 0x02})},
            {"CReqReboot without target", Framed(7, 0, 4, {})},
            {"CReqBoot four bytes", Framed(7, 0, 5, {0x00, 0x00, 0x10, 0x00})},
            {"CQryVersionSpec without target", Framed(7, 0, 6, {})},
            {"CRpyVersionSpec without Build", Framed(7, 0, 7, {0x00, 0x00, 0x4B, 0x00})},
            {"CReqSetSerial empty", Framed(7, 0, 8, {})},
            {"CAckSetSerial empty", Framed(7, 0, 9, {})},
        },
        MakeRecorder);
}

TEST(CtrlFrames, TooSmallSendBufferGivesZeroAndStaysInside)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    CRpyVersion version(&rec);
    version.Version = 300;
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
    CBitStream s(buffer, sizeof buffer);
    CQryVersion query(&rec);
    ASSERT_EQ(query.Encode(s), 9u);
    rec.Send(s);
    ASSERT_EQ(port.Sent().size(), 1u);
    EXPECT_EQ(Hex(port.Sent()[0]), "F0 7D 7F 7F 07 00 00 5F F7");
}

}  // namespace
