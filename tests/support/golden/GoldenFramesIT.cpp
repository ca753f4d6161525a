// Image-transfer protocol: every known frame with the message it carries.

#include "GoldenFrames.h"
#include "tarn/protocol/it/ITMessages.h"

namespace FrameTest {

using namespace Tarn::Protocol::IT;

std::vector<CGolden> ITGoldenFrames()
{
    // Laid out by hand: each part of a frame on its own line with what it
    // means; fields indented under the count that carries them.
    // clang-format off
    return {
        Row<CQryInfo>("CQryInfo", "OnQryInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x00,        // image transfer, version 1, id 0
             0x33, 0xF7},             // checksum, end
            kNothing),
        Row<CRpyInfo>("CRpyInfo: one, none, two descriptors", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x01,              // image transfer, version 1, id 1
             0x00, 0x00, 0x20,              // List0: Count 1
             0x00, 0x00, 0x00, 0x00, 0x00,  //   Value0 0
             0x00, 0x01, 0x70, 0x00, 0x00,  //   Value1 0x78000
             0x00, 0x00, 0x20, 0x00, 0x00,  //   EraseUnit 0x10000
             0x00, 0x00, 0x00,              // List1: Count 0, the next Count follows at once
             0x00, 0x00, 0x40,              // List2: Count 2, two descriptors of 15 bytes
             0x00, 0x00, 0x00, 0x00, 0x08,  //   Value0 1
             0x00, 0x00, 0x00, 0x00, 0x10,  //   Value1 2
             0x00, 0x00, 0x00, 0x00, 0x18,  //   EraseUnit 3
             0x00, 0x00, 0x00, 0x00, 0x20,  //   Value0 4
             0x00, 0x00, 0x00, 0x00, 0x28,  //   Value1 5
             0x00, 0x00, 0x00, 0x00, 0x30,  //   EraseUnit 6
             0x65, 0xF7},                   // checksum, end
            [](CRpyInfo& m) {
                m.Lists[0].Count = 1;
                m.Lists[0].Descriptors[0] = {0, 0x78000, 0x10000};
                m.Lists[2].Count = 2;
                m.Lists[2].Descriptors[0] = {1, 2, 3};
                m.Lists[2].Descriptors[1] = {4, 5, 6};
            }),
        Row<CRpyInfo>("CRpyInfo: Count 17 carries no descriptors", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x01,              // image transfer, version 1, id 1
             0x00, 0x04, 0x20,              // List0: Count 17, no descriptors
             0x00, 0x00, 0x20,              // List1: Count 1
             0x00, 0x00, 0x00, 0x00, 0x08,  //   Value0 1
             0x00, 0x00, 0x00, 0x00, 0x10,  //   Value1 2
             0x00, 0x00, 0x00, 0x01, 0x00,  //   EraseUnit 16
             0x00, 0x00, 0x00,              // List2: Count 0
             0x1B, 0xF7},                   // checksum, end
            [](CRpyInfo& m) {
                m.Lists[0].Count = 17;
                m.Lists[1].Count = 1;
                m.Lists[1].Descriptors[0] = {1, 2, 16};
            }),
        Row<CReqXfrBegin>("CReqXfrBegin 491,520 bytes at 0x8000", "OnReqXfrBegin",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x02,              // image transfer, version 1, id 2
             0x00, 0x00, 0x00,              // Selector0 0
             0x00, 0x00, 0x00,              // Selector1 0
             0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
             0x00, 0x01, 0x70, 0x00, 0x00,  // Size 0x78000
             0x6B, 0xF7},                   // checksum, end
            [](CReqXfrBegin& m) { m.Address = 0x8000; m.Size = 491520; }),
        Row<CAckXfrBegin>("CAckXfrBegin 1", "OnAckXfrBegin",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x03,        // image transfer, version 1, id 3
             0x00, 0x00, 0x20,        // Result 1
             0x6B, 0xF7},             // checksum, end
            [](CAckXfrBegin& m) { m.Result = 1; }),
        Row<CAckXfrBegin>("CAckXfrBegin 0", "OnAckXfrBegin",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x03,        // image transfer, version 1, id 3
             0x00, 0x00, 0x00,        // Result 0
             0x79, 0xF7},             // checksum, end
            [](CAckXfrBegin& m) { m.Result = 0; }),
        Row<CReqXfrData>("CReqXfrData Length 0", "OnReqXfrData",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x04,              // image transfer, version 1, id 4
             0x00, 0x00, 0x00, 0x00, 0x00,  // Length 0, no Data
             0x58, 0xF7},                   // checksum, end
            [](CReqXfrData& m) { m.Length = 0; m.Data = kBytes123; }),
        Row<CReqXfrData>("CReqXfrData 01 02 03", "OnReqXfrData",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x04,              // image transfer, version 1, id 4
             0x00, 0x00, 0x00, 0x00, 0x18,  // Length 3
             0x00, 0x40, 0x40, 0x30,        // Data 01 02 03
             0x3C, 0xF7},                   // checksum, end
            [](CReqXfrData& m) { m.Length = 3; m.Data = kBytes123; }),
        Row<CReqXfrData>("CReqXfrData 99 bytes FF fill 128 bytes", "OnReqXfrData",
            Concat({{0xF0, 0x7D, 0x7F, 0x7F},        // SysEx start, maker, fixed byte, device
                    {0x02, 0x01, 0x04},              // image transfer, version 1, id 4
                    {0x00, 0x00, 0x00, 0x06, 0x18},  // Length 99
                    Bytes(113, 0x7F),                // Data: 99 bytes FF, 791 of their bits
                    {0x40},                          //   the last bit and six bits of padding
                    {0x03, 0xF7}}),                  // checksum, end
            [](CReqXfrData& m) { m.Length = 99; m.Data = kBlock99.data(); }),
        Row<CAckXfrData>("CAckXfrData 0xFFFF", "OnAckXfrData",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x05,        // image transfer, version 1, id 5
             0x7F, 0x7F, 0x60,        // Result 0xFFFF
             0x2A, 0xF7},             // checksum, end
            [](CAckXfrData& m) { m.Result = 0xFFFF; }),
        Row<CReqXfrEnd>("CReqXfrEnd 0x1234", "OnReqXfrEnd",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x06,        // image transfer, version 1, id 6
             0x09, 0x0D, 0x00,        // Checksum 0x1234
             0x53, 0xF7},             // checksum, end
            [](CReqXfrEnd& m) { m.Checksum = 0x1234; }),
        Row<CAckXfrEnd>("CAckXfrEnd 0", "OnAckXfrEnd",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x07,        // image transfer, version 1, id 7
             0x00, 0x00, 0x00,        // Result 0
             0x1C, 0xF7},             // checksum, end
            [](CAckXfrEnd& m) { m.Result = 0; }),
        Row<CReqErase>("CReqErase block 7", "OnReqErase",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x08,              // image transfer, version 1, id 8
             0x00, 0x00, 0x00,              // Selector0 0
             0x00, 0x00, 0x00,              // Selector1 0
             0x00, 0x00, 0x00, 0x00, 0x38,  // Block 7
             0x7C, 0xF7},                   // checksum, end
            [](CReqErase& m) { m.Block = 7; }),
        Row<CAckErase>("CAckErase 2", "OnAckErase",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x09,        // image transfer, version 1, id 9
             0x00, 0x00, 0x40,        // Result 2
             0x69, 0xF7},             // checksum, end
            [](CAckErase& m) { m.Result = 2; }),
        Row<CReqReset>("CReqReset", "OnReqReset",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0A,        // image transfer, version 1, id 10
             0x63, 0xF7},             // checksum, end
            kNothing),
        Row<CAckReset>("CAckReset 0", "OnAckReset",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0B,        // image transfer, version 1, id 11
             0x00, 0x00, 0x00,        // Result 0
             0x3B, 0xF7},             // checksum, end
            [](CAckReset& m) { m.Result = 0; }),
        Row<CReqChecksum>("CReqChecksum selectors stay raw bytes", "OnReqChecksum",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0C,              // image transfer, version 1, id 12
             0x12, 0x34,                    // Selector0 0x12, Selector1 0x34, raw
             0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
             0x00, 0x01, 0x70, 0x00, 0x00,  // Size 0x78000
             0x5B, 0xF7},                   // checksum, end
            [](CReqChecksum& m) { m.Selector0 = 0x12; m.Selector1 = 0x34; m.Address = 0x8000; m.Size = 0x78000; }),
        Row<CRpyChecksum>("CRpyChecksum", "OnRpyChecksum",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0D,              // image transfer, version 1, id 13
             0x05,                          // Selector0 5, raw
             0x6F, 0x2B, 0x37, 0x6E, 0x78,  // Checksum 0xDEADBEEF
             0x1F, 0xF7},                   // checksum, end
            [](CRpyChecksum& m) { m.Selector0 = 5; m.Checksum = 0xDEADBEEF; }),
        Row<CReqMemDump>("CReqMemDump", "OnReqMemDump",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0E,              // image transfer, version 1, id 14
             0x00, 0x00, 0x20,              // Selector0 1
             0x00, 0x00, 0x40,              // Selector1 2
             0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
             0x00, 0x00, 0x00, 0x01, 0x00,  // Size 16
             0x2B, 0xF7},                   // checksum, end
            [](CReqMemDump& m) { m.Selector0 = 1; m.Selector1 = 2; m.Address = 0x8000; m.Size = 16; }),
        Row<CAckMemDump>("CAckMemDump one byte FF", "OnAckMemDump",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x0F,              // image transfer, version 1, id 15
             0x00, 0x00, 0x00,              // Result 0
             0x00, 0x00, 0x00, 0x00, 0x08,  // Length 1
             0x7F, 0x40,                    // Data FF
             0x05, 0xF7},                   // checksum, end
            [](CAckMemDump& m) { m.Length = 1; m.Data = kByteFF; }),
        Row<CReqMemWrite>("CReqMemWrite with Extra", "OnReqMemWrite",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x10,              // image transfer, version 1, id 16
             0x00, 0x00, 0x00,              // Selector0 0
             0x00, 0x00, 0x00,              // Selector1 0
             0x00, 0x00, 0x10, 0x00, 0x00,  // Address 0x8000
             0x00, 0x00, 0x02, 0x23, 0x20,  // Extra 0x1234
             0x00, 0x00, 0x00, 0x00, 0x18,  // Length 3
             0x00, 0x40, 0x40, 0x30,        // Data 01 02 03
             0x6A, 0xF7},                   // checksum, end
            [](CReqMemWrite& m) { m.Address = 0x8000; m.Extra = 0x1234; m.Length = 3; m.Data = kBytes123; }),
        Row<CAckMemWrite>("CAckMemWrite", "OnAckMemWrite",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x11,              // image transfer, version 1, id 17
             0x00, 0x00, 0x00,              // Result 0
             0x00, 0x00, 0x00, 0x06, 0x18,  // Value 99
             0x43, 0xF7},                   // checksum, end
            [](CAckMemWrite& m) { m.Value = 99; }),
        Row<CReqUpdRefChecksum>("CReqUpdRefChecksum", "OnReqUpdRefChecksum",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x12,        // image transfer, version 1, id 18
             0x2A, 0xF7},             // checksum, end
            kNothing),
        Row<CAckUpdRefChecksum>("CAckUpdRefChecksum 1", "OnAckUpdRefChecksum",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x02, 0x01, 0x13,        // image transfer, version 1, id 19
             0x00, 0x00, 0x20,        // Result 1
             0x66, 0xF7},             // checksum, end
            [](CAckUpdRefChecksum& m) { m.Result = 1; }),
    };
    // clang-format on
}

}  // namespace FrameTest
