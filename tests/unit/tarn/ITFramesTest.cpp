// Image-transfer protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "GoldenFrames.h"
#include "tarn/protocol/it/ITBase.h"

using namespace FrameTest;
using namespace Tarn::Protocol::IT;

namespace {

class CITRecorder final : public CITBase {
public:
    explicit CITRecorder(Tarn::Port::CPortBase* port, int version = 1) : CITBase(port, version) {}

    void OnReqUpdRefChecksum(const CReqUpdRefChecksum& m) override { Record("OnReqUpdRefChecksum", m); }
    void OnReqChecksum(const CReqChecksum& m) override { Record("OnReqChecksum", m); }
    void OnReqMemWrite(const CReqMemWrite& m) override { Record("OnReqMemWrite", m); }
    void OnReqMemDump(const CReqMemDump& m) override { Record("OnReqMemDump", m); }
    void OnReqReset(const CReqReset& m) override { Record("OnReqReset", m); }
    void OnReqErase(const CReqErase& m) override { Record("OnReqErase", m); }
    void OnReqXfrEnd(const CReqXfrEnd& m) override { Record("OnReqXfrEnd", m); }
    void OnReqXfrData(const CReqXfrData& m) override { Record("OnReqXfrData", m); }
    void OnReqXfrBegin(const CReqXfrBegin& m) override { Record("OnReqXfrBegin", m); }
    void OnQryInfo(const CQryInfo& m) override { Record("OnQryInfo", m); }
    void OnAckUpdRefChecksum(const CAckUpdRefChecksum& m) override { Record("OnAckUpdRefChecksum", m); }
    void OnRpyChecksum(const CRpyChecksum& m) override { Record("OnRpyChecksum", m); }
    void OnAckMemWrite(const CAckMemWrite& m) override { Record("OnAckMemWrite", m); }
    void OnAckMemDump(const CAckMemDump& m) override { Record("OnAckMemDump", m); }
    void OnAckReset(const CAckReset& m) override { Record("OnAckReset", m); }
    void OnAckErase(const CAckErase& m) override { Record("OnAckErase", m); }
    void OnAckXfrEnd(const CAckXfrEnd& m) override { Record("OnAckXfrEnd", m); }
    void OnAckXfrData(const CAckXfrData& m) override { Record("OnAckXfrData", m); }
    void OnAckXfrBegin(const CAckXfrBegin& m) override { Record("OnAckXfrBegin", m); }
    void OnRpyInfo(const CRpyInfo& m) override { Record("OnRpyInfo", m); }

    std::vector<std::string> calls;

private:
    template <class M>
    void Record(const char* handler, const M& m)
    {
        FrameTest::Record(calls, handler, m);
    }
};

auto MakeRecorder = [](CPortMIDICapture* port) { return CITRecorder(port); };

TEST(ITFrames, GoldenFramesBothWays) { CheckGoldenTable<CITRecorder>(ITGoldenFrames(), MakeRecorder); }

TEST(ITFrames, FullDataBlockFillsTheSendBufferExactly)
{
    CPortMIDICapture port(0x7F, 128);
    CITRecorder it(&port);
    uint8_t buffer[128];
    CBitStream s(buffer, sizeof buffer);
    CReqXfrData block(&it);
    block.Length = 99;
    block.Data = kBlock99.data();
    EXPECT_EQ(block.Encode(s), 128u);
    EXPECT_EQ(buffer[127], 0xF7);
}

TEST(ITFrames, ExtraFollowsTheLocalVersionNotTheFrames)
{
    const Bytes withoutExtra = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x7F, 0x40};
    const Bytes withExtra = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38,  // Extra 7
                             0x00, 0x00, 0x00, 0x00, 0x08, 0x7F, 0x40};
    const char* const withoutCall = "OnReqMemWrite Selector0=0 Selector1=0 Address=32768 Length=1 Data=FF";
    const char* const withCall =
        "OnReqMemWrite Selector0=0 Selector1=0 Address=32768 Extra=7 Length=1 Data=FF";

    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        CPortMIDICapture port;
        CITRecorder it(&port, version);
        port.Register(&it);
        CReqMemWrite msg(&it);
        msg.Address = 0x8000;
        msg.Extra = 7;
        msg.Length = 1;
        msg.Data = kByteFF;
        const Bytes& payload = version == 0 ? withoutExtra : withExtra;
        EXPECT_EQ(Hex(Encode(msg)), Hex(Framed(2, static_cast<uint8_t>(version), 16, payload)));

        // The frame's version byte claims the other layout; only the local one counts.
        EXPECT_EQ(port.Feed(Framed(2, version == 0 ? 1 : 0, 16, payload)), Tarn::Port::kOK);
        EXPECT_EQ(it.calls, std::vector<std::string>{version == 0 ? withoutCall : withCall});
    }
}

TEST(ITFrames, AcceptsVersionsZeroToTwoOnly)
{
    for (uint8_t version : std::initializer_list<uint8_t>{0, 1, 2, 3, 0x7F}) {
        SCOPED_TRACE(+version);
        CPortMIDICapture port;
        CITRecorder it(&port);
        port.Register(&it);
        EXPECT_EQ(port.Feed(Framed(2, version, 3, {0x00, 0x00, 0x20})), Tarn::Port::kOK);
        EXPECT_EQ(it.calls.size(), version <= 2 ? 1u : 0u);
    }
    for (uint8_t id : std::initializer_list<uint8_t>{20, 21, 0x7F}) {
        CPortMIDICapture port;
        CITRecorder it(&port);
        port.Register(&it);
        EXPECT_EQ(port.Feed(ITFrame(id, {})), Tarn::Port::kOK);
        EXPECT_TRUE(it.calls.empty()) << +id;
    }
}

TEST(ITFrames, PayloadShorterThanLayoutIsRefused)
{
    // Length 1025 with every byte present: more than the decode buffer holds.
    const Bytes over =
        Concat({{0x00, 0x00, 0x00, 0x40, 0x08}, Bytes(Tarn::Port::PackedArraySize(1025), 0x7F)});
    CheckRefused<CITRecorder>(
        {
            {"CRpyInfo without payload", ITFrame(1, {})},
            {"CRpyInfo Count 3 with one descriptor", ITFrame(1, Concat({{0x00, 0x00, 0x60}, Bytes(15, 0)}))},
            {"CRpyInfo descriptor cut short", ITFrame(1, Concat({{0x00, 0x00, 0x20}, Bytes(12, 0)}))},
            {"CRpyInfo without third Count", ITFrame(1, Bytes(6, 0))},
            {"CReqXfrBegin without payload", ITFrame(2, {})},
            {"CReqXfrBegin without Size", ITFrame(2, Bytes(11, 0))},
            {"CAckXfrBegin two bytes", ITFrame(3, {0x00, 0x00})},
            {"CReqXfrData Length cut", ITFrame(4, {0x00, 0x00, 0x00})},
            {"CReqXfrData Length 1025", ITFrame(4, over)},
            {"CReqXfrData Length 2000, three bytes",
             ITFrame(4, {0x00, 0x00, 0x00, 0x7D, 0x00, 0x00, 0x40, 0x40})},
            {"CReqXfrData Length 0xFFFFFFFF", ITFrame(4, {0x7F, 0x7F, 0x7F, 0x7F, 0x78, 0x01, 0x02})},
            {"CReqXfrData Length 5, four bytes",
             ITFrame(4, {0x00, 0x00, 0x00, 0x00, 0x28, 0x01, 0x02, 0x03, 0x04})},
            {"CReqXfrEnd one byte", ITFrame(6, {0x09})},
            {"CReqErase without Block", ITFrame(8, Bytes(6, 0))},
            {"CAckReset empty", ITFrame(11, {})},
            {"CReqChecksum one byte", ITFrame(12, {0x12})},
            {"CRpyChecksum without Checksum", ITFrame(13, {0x05})},
            {"CReqMemDump without Size", ITFrame(14, Bytes(11, 0))},
            {"CAckMemDump Length past the frame",
             ITFrame(15, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F})},
            {"CReqMemWrite without Extra", ITFrame(16, Bytes(11, 0))},
            {"CAckMemWrite without Value", ITFrame(17, {0x00, 0x00, 0x00})},
            {"CAckUpdRefChecksum empty", ITFrame(19, {})},
        },
        MakeRecorder);
}

TEST(ITFrames, TooSmallSendBufferGivesZeroAndStaysInside)
{
    CPortMIDICapture port;
    CITRecorder it(&port);
    CReqXfrData block(&it);
    block.Length = 99;
    block.Data = kBlock99.data();
    CheckTooSmallBuffer(block);
    CRpyInfo info(&it);
    info.Lists[0].Count = 2;
    CheckTooSmallBuffer(info);
    CAckXfrBegin ack(&it);
    CheckTooSmallBuffer(ack);
}

}  // namespace
