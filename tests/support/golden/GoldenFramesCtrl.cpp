// Control protocol: every known frame with the message it carries.

#include "GoldenFrames.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"

namespace FrameTest {

using namespace Tarn::Protocol::Ctrl;

std::vector<CGolden> CtrlGoldenFrames()
{
    // Laid out by hand: each part of a frame on its own line with what it
    // means; fields indented under the count that carries them.
    // clang-format off
    return {
        Row<CQryVersion>("CQryVersion", "OnQryVersion",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x00,        // control, version 0, id 0
             0x5F, 0xF7},             // checksum, end
            kNothing),
        Row<CQryProtocol>("CQryProtocol", "OnQryProtocol",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x02,        // control, version 0, id 2
             0x4F, 0xF7},             // checksum, end
            kNothing),
        Row<CReqReboot>("CReqReboot 4", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x04,        // control, version 0, id 4
             0x04,                    // Target 4
             0x1B, 0xF7},             // checksum, end
            [](CReqReboot& m) { m.Target = 4; }),
        Row<CReqReboot>("CReqReboot 0", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x04,        // control, version 0, id 4
             0x00,                    // Target 0
             0x3B, 0xF7},             // checksum, end
            [](CReqReboot& m) { m.Target = 0; }),
        Row<CReqReboot>("CReqReboot 0x84 loses bit 7", "OnReqReboot",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x04,        // control, version 0, id 4
             0x04,                    // Target 0x84 without bit 7
             0x1B, 0xF7},             // checksum, end
            [](CReqReboot& m) { m.Target = 0x84; },
            [](CReqReboot& m) { m.Target = 4; }),
        Row<CQryVersionSpec>("CQryVersionSpec 0", "OnQryVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x06,        // control, version 0, id 6
             0x00,                    // Target 0
             0x08, 0xF7},             // checksum, end
            [](CQryVersionSpec& m) { m.Target = 0; }),
        Row<CQryVersionSpec>("CQryVersionSpec 4", "OnQryVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x06,        // control, version 0, id 6
             0x04,                    // Target 4
             0x28, 0xF7},             // checksum, end
            [](CQryVersionSpec& m) { m.Target = 4; }),
        Row<CRpyVersion>("CRpyVersion OS 3.00 b222", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x01,              // control, version 0, id 1
             0x00, 0x00,                    // Info0 0, Info1 0
             0x00, 0x00, 0x00,              // Info2 0
             0x00, 0x00,                    // Mode 0, Info3 0
             0x00, 0x4B, 0x00,              // Version 300
             0x00, 0x37, 0x40,              // Build 222
             0x00, 0x00, 0x00, 0x00, 0x00,  // Info4 0
             0x09, 0xF7},                   // checksum, end
            [](CRpyVersion& m) { m.Mode = 0; m.Version = 300; m.Build = 222; }),
        Row<CRpyVersion>("CRpyVersion every field", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x01,              // control, version 0, id 1
             0x01, 0x02,                    // Info0 1, Info1 2
             0x09, 0x0D, 0x00,              // Info2 0x1234
             0x04, 0x7F,                    // Mode 4, Info3 0x7F
             0x7F, 0x7F, 0x60,              // Version 0xFFFF
             0x00, 0x00, 0x20,              // Build 1
             0x7F, 0x7F, 0x7F, 0x7F, 0x78,  // Info4 0xFFFFFFFF
             0x68, 0xF7},                   // checksum, end
            [](CRpyVersion& m) {
                m.Info0 = 1; m.Info1 = 2; m.Info2 = 0x1234; m.Mode = 4; m.Info3 = 0x7F;
                m.Version = 0xFFFF; m.Build = 1; m.Info4 = 0xFFFFFFFF;
            }),
        Row<CRpyVersion>("CRpyVersion byte fields lose bit 7 when packed", "OnRpyVersion",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x01,              // control, version 0, id 1
             0x01, 0x02,                    // Info0 0x81, Info1 0x82 without bit 7
             0x00, 0x00, 0x00,              // Info2 0
             0x04, 0x7F,                    // Mode 0x84, Info3 0xFF without bit 7
             0x00, 0x4B, 0x00,              // Version 300
             0x00, 0x37, 0x40,              // Build 222
             0x00, 0x00, 0x00, 0x00, 0x00,  // Info4 0
             0x28, 0xF7},                   // checksum, end
            [](CRpyVersion& m) { m.Info0 = 0x81; m.Info1 = 0x82; m.Mode = 0x84; m.Info3 = 0xFF; m.Version = 300; m.Build = 222; },
            [](CRpyVersion& m) { m.Info0 = 0x01; m.Info1 = 0x02; m.Mode = 0x04; m.Info3 = 0x7F; m.Version = 300; m.Build = 222; }),
        Row<CRpyProtocol>("CRpyProtocol 2:1 6:1 7:0", "OnRpyProtocol",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x03,        // control, version 0, id 3
             0x03,                    // Count 3
             0x02, 0x01,              // type 2, version 1
             0x06, 0x01,              // type 6, version 1
             0x07, 0x00,              // type 7, version 0
             0x53, 0xF7},             // checksum, end
            [](CRpyProtocol& m) { m.SetSupported(7, 0); m.SetSupported(2, 1); m.SetSupported(6, 1); }),
        Row<CRpyProtocol>("CRpyProtocol empty", "OnRpyProtocol",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x03,        // control, version 0, id 3
             0x00,                    // Count 0
             0x77, 0xF7},             // checksum, end
            kNothing),
        Row<CRpyVersionSpec>("CRpyVersionSpec 0 3.00 b222", "OnRpyVersionSpec",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x07,        // control, version 0, id 7
             0x00,                    // Target 0
             0x00, 0x4B, 0x00,        // Version 300
             0x00, 0x37, 0x40,        // Build 222
             0x78, 0xF7},             // checksum, end
            [](CRpyVersionSpec& m) { m.Target = 0; m.Version = 300; m.Build = 222; }),
        Row<CReqBoot>("CReqBoot 0x8000", "OnReqBoot",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x05,              // control, version 0, id 5
             0x00, 0x00, 0x10, 0x00, 0x00,  // Param 0x8000
             0x23, 0xF7},                   // checksum, end
            [](CReqBoot& m) { m.Param = 0x8000; }),
        Row<CReqSetSerial>("CReqSetSerial 0xFFFFFFFF", "OnReqSetSerial",
            {0xF0, 0x7D, 0x7F, 0x7F,        // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x08,              // control, version 0, id 8
             0x7F, 0x7F, 0x7F, 0x7F, 0x78,  // Serial 0xFFFFFFFF
             0x5B, 0xF7},                   // checksum, end
            [](CReqSetSerial& m) { m.Serial = 0xFFFFFFFF; }),
        Row<CAckSetSerial>("CAckSetSerial 1", "OnAckSetSerial",
            {0xF0, 0x7D, 0x7F, 0x7F,  // SysEx start, maker, fixed byte, device
             0x07, 0x00, 0x09,        // control, version 0, id 9
             0x01,                    // Result 1
             0x08, 0xF7},             // checksum, end
            [](CAckSetSerial& m) { m.Result = 1; }),
    };
    // clang-format on
}

}  // namespace FrameTest
