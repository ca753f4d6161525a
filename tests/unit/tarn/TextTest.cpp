/*
 * Tests the text form of frames. DecodeFrame turns a frame into a line of protocol, class and
 * Field=Value pairs, or into an error or ignored line; EncodeLine and EncodeMessage turn such a
 * line, or its parts, back into a frame. The golden tables check this round trip on every known
 * frame. Further cases cover escapes, class defaults, counts sent as given and the error texts for
 * bad requests, then ParseUnsigned, ParseHex and the two hex printers on their own.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GoldenFrames.h"
#include "tarn/text/FrameText.h"
#include "tarn/text/Hex.h"
#include "tarn/text/Number.h"

using namespace FrameTest;
using Tarn::Protocol::Ctrl::CCtrlBase;
using Tarn::Protocol::IT::CITBase;

namespace {

using Tarn::Text::EncodeLine;

// Frames whose message the tool keeps only in part: a text past 32
// characters, more than eight display entries. Their decoded line still
// encodes to a frame that decodes to the same line.
const std::set<std::string> kToolKeepsPart = {
    "CReqText of 40 characters goes out as 33, comes back as 32",
    "CRpyInfo Count 9 carries 8 entries",
};

TEST(FrameText, ReproducesEveryKnownFrame)
{
    // GoldenTables pairs each protocol name with its golden table, so every known frame of all
    // three protocols passes through here.
    for (const auto& [proto, table] : GoldenTables()) {
        for (const CGolden& row : table) {
            SCOPED_TRACE(row.name);
            const Tarn::Text::CFrameLine decoded = Tarn::Text::DecodeFrame(row.frame);
            ASSERT_TRUE(decoded.decoded) << decoded.line;
            // rfind with start 0 only tests for a prefix, so the line must open with the table's
            // protocol name and a class name beginning with C.
            EXPECT_EQ(decoded.line.rfind(std::string(proto) + " C", 0), 0u) << decoded.line;

            const Tarn::Text::CEncoded encoded = EncodeLine(decoded.line);
            ASSERT_TRUE(encoded.ok) << encoded.error;
            // countsAsGiven must stay false, since a line decoded from a well-formed frame has
            // counts that agree with its items.
            EXPECT_FALSE(encoded.countsAsGiven);
            if (kToolKeepsPart.count(row.name))
                EXPECT_EQ(Tarn::Text::DecodeFrame(encoded.frame).line, decoded.line);
            else
                EXPECT_EQ(Hex(encoded.frame), Hex(row.frame));
        }
    }
}

TEST(FrameText, DecodesToTheSpelledOutLine)
{
    // Both spaced and unspaced hex are parsed; the lines show list syntax, a count and then
    // comma-separated items whose parts are joined by colons.
    const std::pair<const char*, const char*> cases[] = {
        {"F0 7D 7F 7F 07 00 00 5F F7", "ctrl CQryVersion"},
        {"F0 7D 7F 7F 07 00 01 00 00 00 00 00 00 00 00 4B 00 00 37 40 00 00 00 00 00 09 F7",
         "ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=0 Info3=0 Version=300 Build=222 Info4=0"},
        {"F0 7D 7F 7F 07 00 03 03 02 01 06 01 07 00 53 F7", "ctrl CRpyProtocol Protocols=3,2:1,6:1,7:0"},
        {"F07D7F7F0601060000000000000A45726173696E672E2E2E7CF7",
         "ui CReqText Index=0 Arg1=0 Arg2=0 Text=\"Erasing...\""},
        {"F0 7D 7F 7F 06 01 05 00 00 00 00 01 00 02 01 10 F7", "ui CRpyInfo Result=0 Entries=1,0:2:1"},
    };
    for (const auto& [hex, line] : cases) {
        const auto frame = Tarn::Text::ParseHex(hex);
        ASSERT_TRUE(frame);
        EXPECT_EQ(Tarn::Text::DecodeFrame(*frame).line, line);
    }
}

TEST(FrameText, RefusedAndIgnoredFrames)
{
    // Refusals print as "error", the port's code and its text, and frames the port accepts but no
    // message decodes print their type, version and id. A type equal to kProtocolCount is an
    // unknown protocol, while type 3, in range but unregistered, is merely ignored.
    const std::pair<Bytes, const char*> cases[] = {
        {{0xF0, 0x41, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7}, "error 47: Not a Quorlin MIDI Message"},
        {{0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5E, 0xF7}, "error 2: Message CRC error"},
        {Framed(Tarn::Port::kProtocolCount, 0, 0, {}), "error 4: Unknown protocol"},
        {{0xF0, 0x7D, 0x7F, 0xF7}, "error 3: Buffer size error"},
        {CtrlFrame(1, {0x00}), "error 3: Buffer size error"},  // CRpyVersion without its fields
        {Framed(CCtrlBase::kType, 1, 0, {}), "ignored type 7 version 1 id 0"},
        {CtrlFrame(10, {}), "ignored type 7 version 0 id 10"},
        {Framed(CITBase::kType, 3, 0, {}), "ignored type 2 version 3 id 0"},
        {Framed(3, 0, 0, {}), "ignored type 3 version 0 id 0"},  // no protocol of type 3
    };
    for (const auto& [frame, line] : cases) {
        const Tarn::Text::CFrameLine r = Tarn::Text::DecodeFrame(frame);
        EXPECT_EQ(r.line, line);
        EXPECT_FALSE(r.decoded) << line;
    }
}

// A count or Length given that disagrees with the items goes on the wire as
// given, in front of the items given; the decoders refuse such a frame.
TEST(FrameText, MakesMalformedFramesOnPurpose)
{
    // Length=5 with two data bytes goes out as packed 5 (00 00 00 00 28) followed by the two bytes
    // packed (00 40 40). Length=2000 with no data is 00 00 00 7D 00. Each such frame is flagged
    // countsAsGiven and decodes only to error 3.
    const std::pair<std::vector<std::string>, Bytes> cases[] = {
        {{"it", "CReqXfrData", "Length=5", "Data=0102"},
         ITFrame(4, {0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x40, 0x40})},
        {{"it", "CReqXfrData", "Length=2000"}, ITFrame(4, {0x00, 0x00, 0x00, 0x7D, 0x00})},
        {{"ctrl", "CRpyProtocol", "Protocols=3,2:1"}, CtrlFrame(3, {0x03, 0x02, 0x01})},
        {{"it", "CRpyInfo", "List0=2,0:0:4096"},
         ITFrame(
             1,
             Concat({{0x00, 0x00, 0x40}, Bytes(10, 0x00), {0x00, 0x00, 0x02, 0x00, 0x00}, Bytes(6, 0x00)}))},
        {{"ui", "CRpyInfo", "Result=0", "Entries=4,0:2:1"},
         UIFrame(5, {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x01})},
    };
    for (const auto& [args, frame] : cases) {
        SCOPED_TRACE(args[1]);
        const auto encoded = Tarn::Text::EncodeMessage(
            args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        ASSERT_TRUE(encoded.ok) << encoded.error;
        EXPECT_TRUE(encoded.countsAsGiven);
        EXPECT_EQ(Hex(encoded.frame), Hex(frame));
        EXPECT_EQ(Tarn::Text::DecodeFrame(encoded.frame).line, "error 3: Buffer size error");
    }
    // A count that differs from the items but still fits is read as sent.
    const auto longer = Tarn::Text::EncodeMessage("ctrl", "CRpyProtocol", {"Protocols=1,2:1,6:1"});
    ASSERT_TRUE(longer.ok);
    EXPECT_TRUE(longer.countsAsGiven);
    EXPECT_EQ(Tarn::Text::DecodeFrame(longer.frame).line, "ctrl CRpyProtocol Protocols=1,2:1");
}

// Omitted fields keep what the class's constructor gives, the values a
// message reads as before anything is decoded into it.
TEST(FrameText, OmittedFieldsKeepTheClassDefaults)
{
    // Defaults differ by class: the UI acknowledgements default Result to 1, and CRpyVersionSpec
    // defaults Version and Build to 65535; giving Entries alone leaves Result at its default.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"ctrl", "CRpyVersionSpec"}, "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535"},
        {{"ui", "CAckBegin"}, "ui CAckBegin Result=1"},
        {{"ui", "CAckEnd"}, "ui CAckEnd Result=1"},
        {{"ui", "CRpyInfo"}, "ui CRpyInfo Result=1 Entries=0"},
        {{"ui", "CRpyInfo", "Entries=1,0:2:1"}, "ui CRpyInfo Result=1 Entries=1,0:2:1"},
        {{"it", "CRpyInfo"}, "it CRpyInfo List0=0 List1=0 List2=0"},
    };
    for (const auto& [args, line] : cases) {
        const auto encoded = Tarn::Text::EncodeMessage(
            args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        ASSERT_TRUE(encoded.ok) << encoded.error;
        EXPECT_EQ(Tarn::Text::DecodeFrame(encoded.frame).line, line);
    }
}

TEST(FrameText, TextsAndHexNumbers)
{
    // The line form escapes a quote as \" and a backslash as \\, and encoding that line again
    // gives the identical frame.
    const auto text = Tarn::Text::EncodeMessage("ui", "CReqText", {"Text=say \"hi\" \\ now"});
    ASSERT_TRUE(text.ok);
    const std::string line = Tarn::Text::DecodeFrame(text.frame).line;
    EXPECT_EQ(line, "ui CReqText Index=0 Arg1=0 Arg2=0 Text=\"say \\\"hi\\\" \\\\ now\"");
    const auto again = EncodeLine(line);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.frame, text.frame);

    // Numbers may be hex and fields may come in any order; the decoded line lists them in the
    // class's order and shows the omitted Selector1 as 0.
    const auto hexed = Tarn::Text::EncodeMessage("it", "CReqErase", {"Block=0x10", "Selector0=0x0"});
    ASSERT_TRUE(hexed.ok);
    EXPECT_EQ(Tarn::Text::DecodeFrame(hexed.frame).line, "it CReqErase Selector0=0 Selector1=0 Block=16");
}

TEST(FrameText, ClearErrorsForBadRequests)
{
    // Builds List0 with a count of 17 and 17 descriptors, one more than the 16 allowed.
    std::string seventeen = "List0=17";
    for (int i = 0; i < 17; ++i)
        seventeen += ",0:0:4096";
    // Each bad request must fail with an error containing the given phrase. Value limits follow
    // the field, 255 for Target and 127 for Value, and a value that would put a byte of 0x80 or
    // above on the wire is reported with that byte and its offset.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"midi", "CQryVersion"}, "unknown protocol"},
        {{"ctrl", "CQryNothing"}, "unknown class"},
        {{"ctrl", "CReqReboot", "Tarjet=4"}, "unknown field 'Tarjet'"},
        {{"ctrl", "CReqReboot", "Target=256"}, "bad value for Target: '256' (at most 255)"},
        {{"ui", "CReqProgress", "Value=128"}, "bad value for Value: '128' (at most 127)"},
        {{"ui", "CReqText", "Text=\xFF"}, "would carry FF at byte 14"},
        {{"ui", "CAckBegin", "Result=0x80"}, "would carry 80 at byte 10"},
        {{"ctrl", "CReqReboot", "Target=4", "Target=0"}, "given twice"},
        {{"ctrl", "CReqReboot", "4"}, "expected Field=Value"},
        {{"it", "CReqXfrData", "Data=0G"}, "bad hex for Data"},
        {{"it", "CRpyInfo", "List0=1,2:3"}, "bad list for List0"},
        {{"it", "CRpyInfo", seventeen}, "at most 16 descriptors"},
        {{"ctrl", "CRpyProtocol", "Protocols=2,6:1,2:1"}, "each once, in ascending order"},
        {{"ctrl", "CRpyProtocol", "Protocols=1,20:5"}, "name types 0 to 14"},
        {{"ui", "CRpyInfo", "Entries=9,0:0:0,1:1:1,2:2:2,3:3:3,4:4:4,5:5:5,6:6:6,7:7:7,8:8:8"},
         "at most 8 entries"},
    };
    for (const auto& [args, message] : cases) {
        const auto r = Tarn::Text::EncodeMessage(args[0], args[1],
                                                 std::vector<std::string>(args.begin() + 2, args.end()));
        EXPECT_FALSE(r.ok) << message;
        EXPECT_NE(r.error.find(message), std::string::npos) << r.error;
    }
    // A line with only a protocol name, padded with spaces, lacks a class and is refused with the
    // expected form in the error.
    const auto bare = EncodeLine(" ctrl ");
    EXPECT_FALSE(bare.ok);
    EXPECT_NE(bare.error.find("expected '<proto> <Class>"), std::string::npos) << bare.error;
}

// Every option and text of the programs reads numbers this one way.
TEST(Number, DecimalOrHexUpToTheMaximum)
{
    // ParseUnsigned takes decimal or 0x/0X hex, with no sign, spaces or other prefix. A leading
    // zero stays decimal, so 010 is 10. The second argument is an inclusive maximum, so 255 and
    // 0xFF pass at 0xFF while 256 and 0x100 do not.
    const std::pair<const char*, std::optional<uint64_t>> cases[] = {
        {"0", 0},
        {"255", 255},
        {"010", 10},
        {"0x8000", std::nullopt},
        {"0x80", 0x80},
        {"0XfF", 0xFF},
        {"256", std::nullopt},
        {"0x100", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"1e2", std::nullopt},
        {"0b1", std::nullopt},
        {"0x0x1", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(Tarn::Text::ParseUnsigned(text, 0xFF), value) << '"' << text << '"';

    // At the 64-bit maximum both spellings of 2^64 − 1 are accepted, and one more is refused
    // rather than wrapping to 0.
    constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(Tarn::Text::ParseUnsigned("18446744073709551615", kAll), kAll);
    EXPECT_EQ(Tarn::Text::ParseUnsigned("0xFFFFFFFFFFFFFFFF", kAll), kAll);
    EXPECT_EQ(Tarn::Text::ParseUnsigned("18446744073709551616", kAll), std::nullopt);
    EXPECT_EQ(Tarn::Text::ParseUnsigned("0x10000000000000000", kAll), std::nullopt);
}

TEST(Hex, SpacedContiguousAndBack)
{
    // ParseHex ignores spaces and case, returns an empty vector for empty text, and refuses an odd
    // number of digits or a non-hex digit.
    const Bytes bytes = {0xF0, 0x7D, 0x0A};
    EXPECT_EQ(Tarn::Text::SpacedHex(bytes), "F0 7D 0A");
    EXPECT_EQ(Tarn::Text::ContiguousHex(bytes), "F07D0A");
    EXPECT_EQ(Tarn::Text::ParseHex("f0 7D0a"), bytes);
    EXPECT_EQ(Tarn::Text::ParseHex(""), Bytes{});
    EXPECT_EQ(Tarn::Text::ParseHex("F07"), std::nullopt);
    EXPECT_EQ(Tarn::Text::ParseHex("F0 7G"), std::nullopt);
}

}  // namespace
