// Control protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "FrameTestSupport.h"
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
    void Record(const char* handler, const M& m) { FrameTest::Record(calls, handler, m); }
};

auto MakeRecorder = [](CPortMIDICapture* port) { return CCtrlRecorder(port); };

TEST(CtrlFrames, GoldenFramesBothWays)
{
    const std::vector<CGolden> table = {
        Row<CQryVersion>("CQryVersion", "OnQryVersion",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7}, kNothing),
        Row<CQryProtocol>("CQryProtocol", "OnQryProtocol",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x02, 0x4F, 0xF7}, kNothing),
        Row<CReqReboot>("CReqReboot 4", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x04, 0x04, 0x1B, 0xF7},
            [](CReqReboot& m) { m.Target = 4; }),
        Row<CReqReboot>("CReqReboot 0", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x04, 0x00, 0x3B, 0xF7},
            [](CReqReboot& m) { m.Target = 0; }),
        Row<CReqReboot>("CReqReboot 0x84 loses bit 7", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x04, 0x04, 0x1B, 0xF7},
            [](CReqReboot& m) { m.Target = 0x84; }, [](CReqReboot& m) { m.Target = 4; }),
        Row<CQryVersionSpec>("CQryVersionSpec 0", "OnQryVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x06, 0x00, 0x08, 0xF7},
            [](CQryVersionSpec& m) { m.Target = 0; }),
        Row<CQryVersionSpec>("CQryVersionSpec 4", "OnQryVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x06, 0x04, 0x28, 0xF7},
            [](CQryVersionSpec& m) { m.Target = 4; }),
        Row<CRpyVersion>("CRpyVersion OS 3.00 b222", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x01,
             0x00, 0x00,              // Info0, Info1
             0x00, 0x00, 0x00,        // Info2
             0x00, 0x00,              // Mode, Info3
             0x00, 0x4B, 0x00,        // Version 300
             0x00, 0x37, 0x40,        // Build 222
             0x00, 0x00, 0x00, 0x00, 0x00,  // Info4
             0x09, 0xF7},
            [](CRpyVersion& m) { m.Mode = 0; m.Version = 300; m.Build = 222; }),
        Row<CRpyVersion>("CRpyVersion every field", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x01,
             0x01, 0x02, 0x09, 0x0D, 0x00, 0x04, 0x7F, 0x7F, 0x7F, 0x60,
             0x00, 0x00, 0x20, 0x7F, 0x7F, 0x7F, 0x7F, 0x78, 0x68, 0xF7},
            [](CRpyVersion& m) {
                m.Info0 = 1; m.Info1 = 2; m.Info2 = 0x1234; m.Mode = 4; m.Info3 = 0x7F;
                m.Version = 0xFFFF; m.Build = 1; m.Info4 = 0xFFFFFFFF;
            }),
        Row<CRpyVersion>("CRpyVersion byte fields lose bit 7 when packed", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x01,
             0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x7F, 0x00, 0x4B, 0x00,
             0x00, 0x37, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0xF7},
            [](CRpyVersion& m) { m.Info0 = 0x81; m.Info1 = 0x82; m.Mode = 0x84; m.Info3 = 0xFF; m.Version = 300; m.Build = 222; },
            [](CRpyVersion& m) { m.Info0 = 0x01; m.Info1 = 0x02; m.Mode = 0x04; m.Info3 = 0x7F; m.Version = 300; m.Build = 222; }),
        Row<CRpyProtocol>("CRpyProtocol 2:1 6:1 7:0", "OnRpyProtocol",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x03, 0x03, 0x02, 0x01, 0x06, 0x01, 0x07, 0x00, 0x53, 0xF7},
            [](CRpyProtocol& m) { m.SetSupported(7, 0); m.SetSupported(2, 1); m.SetSupported(6, 1); }),
        Row<CRpyProtocol>("CRpyProtocol empty", "OnRpyProtocol",
            Framed(7, 0, 3, {0x00}), kNothing),
        Row<CRpyVersionSpec>("CRpyVersionSpec 0 3.00 b222", "OnRpyVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x07, 0x00, 0x00, 0x4B, 0x00, 0x00, 0x37, 0x40, 0x78, 0xF7},
            [](CRpyVersionSpec& m) { m.Target = 0; m.Version = 300; m.Build = 222; }),
        Row<CReqBoot>("CReqBoot 0x8000", "OnReqBoot",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x05, 0x00, 0x00, 0x10, 0x00, 0x00, 0x23, 0xF7},
            [](CReqBoot& m) { m.Param = 0x8000; }),
        Row<CReqSetSerial>("CReqSetSerial 0xFFFFFFFF", "OnReqSetSerial",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x78, 0x5B, 0xF7},
            [](CReqSetSerial& m) { m.Serial = 0xFFFFFFFF; }),
        Row<CAckSetSerial>("CAckSetSerial 1", "OnAckSetSerial",
            {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x09, 0x01, 0x08, 0xF7},
            [](CAckSetSerial& m) { m.Result = 1; }),
    };
    CheckGoldenTable<CCtrlRecorder>(table, MakeRecorder);
}

TEST(CtrlFrames, ProtocolListSkipsUnknownTypesAndKeepsLaterDuplicate)
{
    CPortMIDICapture port;
    CCtrlRecorder rec(&port);
    port.Register(&rec);
    // Count 3: (20, 5) is read and skipped, then type 2 twice.
    EXPECT_EQ(port.Feed({0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x03, 0x03, 0x14, 0x05, 0x02, 0x01, 0x02, 0x03, 0x5E, 0xF7}),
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
    CheckRefused<CCtrlRecorder>({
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
    }, MakeRecorder);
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

} // namespace
