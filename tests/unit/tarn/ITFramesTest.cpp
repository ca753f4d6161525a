// Image-transfer protocol: golden frames both ways, dispatch rules, bad input.

#include <gtest/gtest.h>

#include "FrameChecks.h"
#include "GoldenFrames.h"

using namespace FrameTest;
using namespace Tarn::Protocol::IT;

namespace {

// Builds the recorder at kITVersion, the local layout that every table below is checked against.
auto MakeRecorder = [](CPortMIDICapture* port) { return CITRecorder(port, kITVersion); };

// Each golden row is compared byte for byte after encoding, then fed through the capture port,
// where it must produce exactly one recorded call with the expected fields.
TEST(ITFrames, GoldenFramesBothWays) { CheckGoldenTable(ITGoldenFrames(), MakeRecorder); }

// Worked size: 7 header bytes, 5 for the packed Length and 114 for the 99 data bytes packed seven
// bits per wire byte (792 bits), then checksum and F7, make exactly 128.
TEST(ITFrames, FullDataBlockFillsTheSendBufferExactly)
{
    constexpr uint32_t kSendBuffer = 128;  // the tool's
    CPortMIDICapture port(0x7F, kSendBuffer);
    CITRecorder it(&port, kITVersion);
    uint8_t buffer[kSendBuffer];
    CBitStream s(buffer, CByteCount(sizeof buffer));
    CReqXfrData block(&it);
    block.Length = static_cast<uint32_t>(kBlock99.size());
    block.Data = kBlock99.data();
    EXPECT_EQ(block.Encode(s), kSendBuffer);
    // The closing F7 in the last byte shows the frame ends exactly at the buffer's edge.
    EXPECT_EQ(buffer[kSendBuffer - 1], 0xF7);
}

// The CReqMemWrite layout follows the recorder's own version: version 0 has no Extra, while
// version 1 carries it as five packed bytes between Address and Length, with 7 packing to 00 00 00
// 00 38.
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
        // Encoding writes the local version into the frame's version byte, so each version's frame
        // matches its own payload.
        EXPECT_EQ(Hex(Encode(msg)), Hex(Framed(CITBase::kType, static_cast<uint8_t>(version), 16, payload)));

        // The frame's version byte claims the other layout; only the local one counts.
        EXPECT_EQ(port.Feed(Framed(CITBase::kType, version == 0 ? 1 : 0, 16, payload)), Tarn::Port::kOK);
        // At version 0 the recorded text leaves Extra out entirely, although msg.Extra was set to
        // 7.
        EXPECT_EQ(it.calls, std::vector<std::string>{version == 0 ? withoutCall : withCall});
    }
}

// A version byte above 2 still gets kOK from the port but reaches no handler; the three-byte
// payload holds one packed 16-bit value.
TEST(ITFrames, AcceptsVersionsZeroToTwoOnly)
{
    for (uint8_t version : std::initializer_list<uint8_t>{0, 1, 2, 3, 0x7F}) {
        SCOPED_TRACE(+version);
        CPortMIDICapture port;
        CITRecorder it(&port, kITVersion);
        port.Register(&it);
        EXPECT_EQ(port.Feed(Framed(CITBase::kType, version, 3, {0x00, 0x00, 0x20})), Tarn::Port::kOK);
        EXPECT_EQ(it.calls.size(), version <= 2 ? 1u : 0u);
    }
    CheckIgnored({{"id 20", ITFrame(20, {})}, {"id 21", ITFrame(21, {})}, {"id 0x7F", ITFrame(0x7F, {})}},
                 MakeRecorder);
}

// Every row has a valid checksum, so a refusal can only come from the payload not fitting the
// layout; CheckRefused expects kBufferSize and no recorded call.
TEST(ITFrames, PayloadShorterThanLayoutIsRefused)
{
    // Length 1025 with every byte present: more than the decode buffer holds.
    const Bytes over =
        Concat({{0x00, 0x00, 0x00, 0x40, 0x08}, Bytes(Tarn::Port::PackedArraySize(1025), 0x7F)});
    // Lengths are packed 32-bit values: 00 00 00 40 08 is 1025 and 7F 7F 7F 7F 78 is 0xFFFFFFFF,
    // so the Length rows cover a value past the decode buffer, one past the frame and the largest
    // possible.
    CheckRefused(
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

// CheckTooSmallBuffer tries each size below the full frame; the 128-byte data block, a CRpyInfo
// with two descriptors in list 0 and a default CAckXfrBegin give a long, a list-bearing and a
// short frame.
TEST(ITFrames, TooSmallSendBufferGivesZeroAndStaysInside)
{
    CPortMIDICapture port;
    CITRecorder it(&port, kITVersion);
    CReqXfrData block(&it);
    block.Length = static_cast<uint32_t>(kBlock99.size());
    block.Data = kBlock99.data();
    CheckTooSmallBuffer(block);
    CRpyInfo info(&it);
    info.Lists[0].Count = 2;
    CheckTooSmallBuffer(info);
    CAckXfrBegin ack(&it);
    CheckTooSmallBuffer(ack);
}

}  // namespace
