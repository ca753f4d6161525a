// Image-transfer protocol: every known frame with the message it carries.

#include "GoldenFrames.h"
#include "tarn/protocol/it/ITMessages.h"

namespace FrameTest {

using namespace Tarn::Protocol::IT;

std::vector<CGolden> ITGoldenFrames()
{
    // Laid out by hand: one line per field, its bytes and what they mean.
    // clang-format off
    return {
        Row<CQryInfo>("CQryInfo", "OnQryInfo", ITFrame(0, {}), kNothing),
        Row<CRpyInfo>("CRpyInfo: one, none, two descriptors", "OnRpyInfo",
            ITFrame(1, Concat({
                {0x00, 0x00, 0x20},                    // Count 1
                {0x00, 0x00, 0x00, 0x00, 0x00},        //   Value0 0
                {0x00, 0x01, 0x70, 0x00, 0x00},        //   Value1 0x78000
                {0x00, 0x00, 0x20, 0x00, 0x00},        //   EraseUnit 0x10000
                {0x00, 0x00, 0x00},                    // Count 0: the next Count follows at once
                {0x00, 0x00, 0x40},                    // Count 2: two descriptors of 15 bytes
                {0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x18},
                {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x00, 0x30},
            })),
            [](CRpyInfo& m) {
                m.Lists[0].Count = 1;
                m.Lists[0].Descriptors[0] = {0, 0x78000, 0x10000};
                m.Lists[2].Count = 2;
                m.Lists[2].Descriptors[0] = {1, 2, 3};
                m.Lists[2].Descriptors[1] = {4, 5, 6};
            }),
        Row<CRpyInfo>("CRpyInfo: Count 17 carries no descriptors", "OnRpyInfo",
            ITFrame(1, {0x00, 0x04, 0x20,                  // Count 17
                        0x00, 0x00, 0x20,                  // Count 1
                        0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                        0x00, 0x00, 0x00}),                // Count 0
            [](CRpyInfo& m) {
                m.Lists[0].Count = 17;
                m.Lists[1].Count = 1;
                m.Lists[1].Descriptors[0] = {1, 2, 16};
            }),
        Row<CReqXfrBegin>("CReqXfrBegin 491,520 bytes at 0x8000", "OnReqXfrBegin",
            ITFrame(2, {0x00, 0x00, 0x00,              // Selector0
                        0x00, 0x00, 0x00,              // Selector1
                        0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
                        0x00, 0x01, 0x70, 0x00, 0x00}),  // Size 0x78000
            [](CReqXfrBegin& m) { m.Address = 0x8000; m.Size = 491520; }),
        Row<CAckXfrBegin>("CAckXfrBegin 1", "OnAckXfrBegin", ITFrame(3, {0x00, 0x00, 0x20}),
            [](CAckXfrBegin& m) { m.Result = 1; }),
        Row<CAckXfrBegin>("CAckXfrBegin 0", "OnAckXfrBegin", ITFrame(3, {0x00, 0x00, 0x00}),
            [](CAckXfrBegin& m) { m.Result = 0; }),
        Row<CReqXfrData>("CReqXfrData Length 0", "OnReqXfrData", ITFrame(4, {0x00, 0x00, 0x00, 0x00, 0x00}),
            [](CReqXfrData& m) { m.Length = 0; m.Data = kBytes123; }),
        Row<CReqXfrData>("CReqXfrData 01 02 03", "OnReqXfrData",
            ITFrame(4, {0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x40, 0x40, 0x30}),
            [](CReqXfrData& m) { m.Length = 3; m.Data = kBytes123; }),
        Row<CReqXfrData>("CReqXfrData 99 bytes FF fill 128 bytes", "OnReqXfrData",
            ITFrame(4, Concat({{0x00, 0x00, 0x00, 0x06, 0x18}, Bytes(113, 0x7F), {0x40}})),
            [](CReqXfrData& m) { m.Length = 99; m.Data = kBlock99.data(); }),
        Row<CAckXfrData>("CAckXfrData 0xFFFF", "OnAckXfrData", ITFrame(5, {0x7F, 0x7F, 0x60}),
            [](CAckXfrData& m) { m.Result = 0xFFFF; }),
        Row<CReqXfrEnd>("CReqXfrEnd 0x1234", "OnReqXfrEnd", ITFrame(6, {0x09, 0x0D, 0x00}),
            [](CReqXfrEnd& m) { m.Checksum = 0x1234; }),
        Row<CAckXfrEnd>("CAckXfrEnd 0", "OnAckXfrEnd", ITFrame(7, {0x00, 0x00, 0x00}),
            [](CAckXfrEnd& m) { m.Result = 0; }),
        Row<CReqErase>("CReqErase block 7", "OnReqErase",
            ITFrame(8, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38}),
            [](CReqErase& m) { m.Block = 7; }),
        Row<CAckErase>("CAckErase 2", "OnAckErase", ITFrame(9, {0x00, 0x00, 0x40}),
            [](CAckErase& m) { m.Result = 2; }),
        Row<CReqReset>("CReqReset", "OnReqReset", ITFrame(10, {}), kNothing),
        Row<CAckReset>("CAckReset 0", "OnAckReset", ITFrame(11, {0x00, 0x00, 0x00}),
            [](CAckReset& m) { m.Result = 0; }),
        Row<CReqChecksum>("CReqChecksum selectors stay raw bytes", "OnReqChecksum",
            ITFrame(12, {0x12, 0x34,                    // Selector0, Selector1
                         0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
                         0x00, 0x01, 0x70, 0x00, 0x00}),  // Size 0x78000
            [](CReqChecksum& m) { m.Selector0 = 0x12; m.Selector1 = 0x34; m.Address = 0x8000; m.Size = 0x78000; }),
        Row<CRpyChecksum>("CRpyChecksum", "OnRpyChecksum",
            ITFrame(13, {0x05, 0x6F, 0x2B, 0x37, 0x6E, 0x78}),
            [](CRpyChecksum& m) { m.Selector0 = 5; m.Checksum = 0xDEADBEEF; }),
        Row<CReqMemDump>("CReqMemDump", "OnReqMemDump",
            ITFrame(14, {0x00, 0x00, 0x20, 0x00, 0x00, 0x40, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}),
            [](CReqMemDump& m) { m.Selector0 = 1; m.Selector1 = 2; m.Address = 0x8000; m.Size = 16; }),
        Row<CAckMemDump>("CAckMemDump one byte FF", "OnAckMemDump",
            ITFrame(15, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x7F, 0x40}),
            [](CAckMemDump& m) { m.Length = 1; m.Data = kByteFF; }),
        Row<CReqMemWrite>("CReqMemWrite with Extra", "OnReqMemWrite",
            ITFrame(16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // selectors
                         0x00, 0x00, 0x10, 0x00, 0x00,        // Address 0x8000
                         0x00, 0x00, 0x02, 0x23, 0x20,        // Extra 0x1234
                         0x00, 0x00, 0x00, 0x00, 0x18,        // Length 3
                         0x00, 0x40, 0x40, 0x30}),
            [](CReqMemWrite& m) { m.Address = 0x8000; m.Extra = 0x1234; m.Length = 3; m.Data = kBytes123; }),
        Row<CAckMemWrite>("CAckMemWrite", "OnAckMemWrite",
            ITFrame(17, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x18}),
            [](CAckMemWrite& m) { m.Value = 99; }),
        Row<CReqUpdRefChecksum>("CReqUpdRefChecksum", "OnReqUpdRefChecksum", ITFrame(18, {}), kNothing),
        Row<CAckUpdRefChecksum>("CAckUpdRefChecksum 1", "OnAckUpdRefChecksum", ITFrame(19, {0x00, 0x00, 0x20}),
            [](CAckUpdRefChecksum& m) { m.Result = 1; }),
    };
    // clang-format on
}

}  // namespace FrameTest
