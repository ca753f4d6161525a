// Display protocol: every known frame with the message it carries.

#include "GoldenFrames.h"
#include "tarn/protocol/ui/UIMessages.h"

namespace FrameTest {

using namespace Tarn::Protocol::UI;

std::vector<CGolden> UIGoldenFrames()
{
    // Laid out by hand: each part of a frame on its own line with what it
    // means; fields indented under the count that carries them.
    // clang-format off
    return {
        Row<CQryInfo>("CQryInfo", "OnQryInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x04,        // display, version 1, id 4
             0x7D, 0xF7},             // checksum, end
            kNothing),
        Row<CReqBegin>("CReqBegin", "OnReqBegin",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x00,        // display, version 1, id 0
             0x5D, 0xF7},             // checksum, end
            kNothing),
        Row<CReqEnd>("CReqEnd", "OnReqEnd",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x02,        // display, version 1, id 2
             0x4D, 0xF7},             // checksum, end
            kNothing),
        Row<CReqText>("CReqText Erasing...", "OnReqText",
            {0xF0, 0x7D, 0x7F, 0x7F,                                      // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x06,                                            // display, version 1, id 6
             0x00, 0x00, 0x00,                                            // Index 0, Arg1 0, Arg2 0
             0x00, 0x00, 0x00, 0x0A,                                      // length 10, plain
             0x45, 0x72, 0x61, 0x73, 0x69, 0x6E, 0x67, 0x2E, 0x2E, 0x2E,  // "Erasing..."
             0x7C, 0xF7},                                                 // checksum, end
            [](CReqText& m) { m.SetText("Erasing..."); }),
        Row<CReqText>("CReqText empty, index 2", "OnReqText",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x06,        // display, version 1, id 6
             0x02, 0x00, 0x00,        // Index 2, Arg1 0, Arg2 0
             0x00, 0x00, 0x00, 0x00,  // length 0
             0x3D, 0xF7},             // checksum, end
            [](CReqText& m) { m.Index = 2; }),
        Row<CReqText>("CReqText of 40 characters goes out as 33, comes back as 32", "OnReqText",
            Concat({{0xF0, 0x7D, 0x7F, 0x7F},      // SysEx start, maker, fixed byte, device
                    {0x06, 0x01, 0x06},            // display, version 1, id 6
                    {0x00, 0x00, 0x00},            // Index 0, Arg1 0, Arg2 0
                    {0x00, 0x00, 0x00, 0x21},      // length 33
                    Ascii(kText40.substr(0, 33)),  // "0123456789ABCDEFGHIJKLMNOPQRSTUVW"
                    {0x42, 0xF7}}),                // checksum, end
            [](CReqText& m) { m.SetText(kText40); },
            [](CReqText& m) { m.SetText(kText40.substr(0, 32)); }),
        Row<CReqProgress>("CReqProgress 50", "OnReqProgress",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x07,        // display, version 1, id 7
             0x00, 0x00, 0x00,        // Index 0, Arg1 0, Arg2 0
             0x32,                    // Value 50
             0x3F, 0xF7},             // checksum, end
            [](CReqProgress& m) { m.Value = 50; }),
        Row<CReqProgress>("CReqProgress 100 with Arg1", "OnReqProgress",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x07,        // display, version 1, id 7
             0x00, 0x01, 0x00,        // Index 0, Arg1 1, Arg2 0
             0x64,                    // Value 100
             0x39, 0xF7},             // checksum, end
            [](CReqProgress& m) { m.Arg1 = 1; m.Value = 100; }),
        Row<CAckBegin>("CAckBegin 1", "OnAckBegin",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x01,        // display, version 1, id 1
             0x00, 0x00, 0x00, 0x01,  // Result 1, plain
             0x5A, 0xF7},             // checksum, end
            [](CAckBegin& m) { m.Result = 1; }),
        Row<CAckEnd>("CAckEnd 0", "OnAckEnd",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x03,        // display, version 1, id 3
             0x00, 0x00, 0x00, 0x00,  // Result 0, plain
             0x70, 0xF7},             // checksum, end
            [](CAckEnd& m) { m.Result = 0; }),
        Row<CAckEnd>("CAckEnd 2", "OnAckEnd",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x03,        // display, version 1, id 3
             0x00, 0x00, 0x00, 0x02,  // Result 2, plain
             0x60, 0xF7},             // checksum, end
            [](CAckEnd& m) { m.Result = 2; }),
        Row<CRpyInfo>("CRpyInfo one entry", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x05,        // display, version 1, id 5
             0x00, 0x00, 0x00, 0x00,  // Result 0, plain
             0x01,                    // Count 1
             0x00, 0x02, 0x01,        //   First 0, Second 2, Third 1
             0x10, 0xF7},             // checksum, end
            [](CRpyInfo& m) { m.Result = 0; m.Count = 1; m.Entries[0] = {0, 2, 1}; }),
        Row<CRpyInfo>("CRpyInfo Count 9 carries 8 entries", "OnRpyInfo",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x06, 0x01, 0x05,        // display, version 1, id 5
             0x00, 0x00, 0x00, 0x00,  // Result 0, plain
             0x09,                    // Count 9: eight entries follow
             0x00, 0x01, 0x02,        //   entry 0: First 0, Second 1, Third 2
             0x01, 0x02, 0x03,        //   entry 1: First 1, Second 2, Third 3
             0x02, 0x03, 0x04,        //   entry 2: First 2, Second 3, Third 4
             0x03, 0x04, 0x05,        //   entry 3: First 3, Second 4, Third 5
             0x04, 0x05, 0x06,        //   entry 4: First 4, Second 5, Third 6
             0x05, 0x06, 0x07,        //   entry 5: First 5, Second 6, Third 7
             0x06, 0x07, 0x08,        //   entry 6: First 6, Second 7, Third 8
             0x07, 0x08, 0x09,        //   entry 7: First 7, Second 8, Third 9
             0x54, 0xF7},             // checksum, end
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
    // clang-format on
}

}  // namespace FrameTest
