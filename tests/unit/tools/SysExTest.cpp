/*
 * Checks the sysex tool's codec. Every known frame of the ctrl, it and ui protocols must decode to
 * a line that encodes back to the same bytes. Spelled-out hex must decode to fixed lines, and bad
 * frames, deliberately malformed requests, defaults, quoting and request errors must each give a
 * stated result. Words splits a decoded line back into the protocol, class and field words that
 * Encode takes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "GoldenFrames.h"
#include "tools/sysex/Catalog.h"
#include "tools/sysex/Hex.h"

using namespace FrameTest;

namespace {

// Splits a decoded line into words, keeping a quoted text whole.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    // A space outside quotes ends a word, so 'Text="a b"' stays one word with its quotes.
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' && !quoted) {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            continue;
        }
        // Inside quotes, a backslash keeps itself and the next character, so an escaped quote does
        // not end the text.
        if (c == '\\' && quoted && i + 1 < line.size()) {
            word += c;
            word += line[++i];
            continue;
        }
        // The quote character toggles quoting and stays in the word, so Encode sees the text as
        // Decode wrote it.
        if (c == '"')
            quoted = !quoted;
        word += c;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Feeds a decoded line back to Encode: the first word is the protocol, the second the class, the
// rest fields. A line of fewer than two words fails the test and returns a failed result.
SysEx::EncodeResult EncodeLine(const std::string& line)
{
    const auto w = Words(line);
    EXPECT_GE(w.size(), 2u) << line;
    if (w.size() < 2)
        return {false, {}, "short line"};
    return SysEx::Encode(w[0], w[1], std::vector<std::string>(w.begin() + 2, w.end()));
}

// Frames whose message the tool keeps only in part: a text past 32
// characters, more than eight display entries. Their decoded line still
// encodes to a frame that decodes to the same line.
const std::set<std::string> kToolKeepsPart = {
    "CReqText of 40 characters goes out as 33, comes back as 32",
    "CRpyInfo Count 9 carries 8 entries",
};

TEST(SysEx, ReproducesEveryKnownFrame)
{
    const std::pair<const char*, std::vector<CGolden>> tables[] = {
        {"ctrl", CtrlGoldenFrames()}, {"it", ITGoldenFrames()}, {"ui", UIGoldenFrames()}};
    for (const auto& [proto, table] : tables) {
        for (const CGolden& row : table) {
            SCOPED_TRACE(row.name);
            const SysEx::DecodeResult decoded = SysEx::Decode(row.frame);
            ASSERT_EQ(decoded.exitCode, 0) << decoded.line;
            // The decoded line must begin with the table's protocol and then a class name starting
            // with C.
            EXPECT_EQ(decoded.line.rfind(std::string(proto) + " C", 0), 0u) << decoded.line;

            const SysEx::EncodeResult encoded = EncodeLine(decoded.line);
            ASSERT_TRUE(encoded.ok) << encoded.error;
            // For the rows in kToolKeepsPart the re-encoded bytes differ from the original, so
            // only the decoded line must match; every other row must match byte for byte.
            if (kToolKeepsPart.count(row.name))
                EXPECT_EQ(SysEx::Decode(encoded.frame).line, decoded.line);
            else
                EXPECT_EQ(Hex(encoded.frame), Hex(row.frame));
        }
    }
}

TEST(SysEx, DecodesToTheSpelledOutLine)
{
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
        const auto frame = SysEx::ParseHex(hex);
        // ParseHex takes hex both with and without spaces, as the cases show.
        ASSERT_TRUE(frame);
        EXPECT_EQ(SysEx::Decode(*frame).line, line);
    }
}

TEST(SysEx, RefusedAndIgnoredFrames)
{
    const std::pair<Bytes, const char*> cases[] = {
        {{0xF0, 0x41, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7}, "error 47: Not a Quorlin MIDI Message"},
        {{0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5E, 0xF7}, "error 2: Message CRC error"},
        {Framed(15, 0, 0, {}), "error 4: Unknown protocol"},
        {{0xF0, 0x7D, 0x7F, 0xF7}, "error 3: Buffer size error"},
        {Framed(7, 0, 1, {0x00}), "error 3: Buffer size error"},  // CRpyVersion without its fields
        {Framed(7, 1, 0, {}), "ignored type 7 version 1 id 0"},
        {Framed(7, 0, 10, {}), "ignored type 7 version 0 id 10"},
        {Framed(2, 3, 0, {}), "ignored type 2 version 3 id 0"},
        {Framed(3, 0, 0, {}), "ignored type 3 version 0 id 0"},  // no protocol of type 3
    };
    // Refused frames give an "error N: text" line, ignored ones an "ignored type version id" line,
    // and both return exit code 1.
    for (const auto& [frame, line] : cases) {
        const SysEx::DecodeResult r = SysEx::Decode(frame);
        EXPECT_EQ(r.line, line);
        EXPECT_EQ(r.exitCode, 1) << line;
    }
}

// Encode writes the fields as given even when they disagree, such as a Length beyond the Data or a
// count above the list's items. The decoder must report each of these as a buffer size error.
TEST(SysEx, MakesMalformedFramesOnPurpose)
{
    const std::vector<std::vector<std::string>> requests = {
        {"it", "CReqXfrData", "Length=5", "Data=0102"},    {"it", "CReqXfrData", "Length=2000"},
        {"ctrl", "CRpyProtocol", "Protocols=3,2:1"},       {"it", "CRpyInfo", "List0=2,0:0:4096"},
        {"ui", "CRpyInfo", "Result=0", "Entries=4,0:2:1"},
    };
    for (const auto& r : requests) {
        const auto encoded = SysEx::Encode(r[0], r[1], std::vector<std::string>(r.begin() + 2, r.end()));
        ASSERT_TRUE(encoded.ok) << encoded.error;
        EXPECT_EQ(SysEx::Decode(encoded.frame).line, "error 3: Buffer size error") << r[1];
    }
    // A count that differs from the items but still fits is read as sent.
    const auto longer = SysEx::Encode("ctrl", "CRpyProtocol", {"Protocols=1,2:1,6:1"});
    ASSERT_TRUE(longer.ok);
    // A count of 1 reads one item; the extra item is dropped from the line.
    EXPECT_EQ(SysEx::Decode(longer.frame).line, "ctrl CRpyProtocol Protocols=1,2:1");
}

TEST(SysEx, EncodeDefaultsAndTexts)
{
    // An empty field list still encodes; the decoded line shows the values Encode filled in.
    const auto versionReply = SysEx::Encode("ctrl", "CRpyVersionSpec", {});
    ASSERT_TRUE(versionReply.ok);
    EXPECT_EQ(SysEx::Decode(versionReply.frame).line,
              "ctrl CRpyVersionSpec Target=3 Version=65535 Build=65535");

    const auto text = SysEx::Encode("ui", "CReqText", {"Text=say \"hi\" \\ now"});
    ASSERT_TRUE(text.ok);
    const std::string line = SysEx::Decode(text.frame).line;
    // Decode quotes the text and puts a backslash before quotes and backslashes. Re-encoding that
    // line gives identical bytes, which also exercises the escape handling in Words.
    EXPECT_EQ(line, "ui CReqText Index=0 Arg1=0 Arg2=0 Text=\"say \\\"hi\\\" \\\\ now\"");
    const auto again = EncodeLine(line);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.frame, text.frame);

    // Values may be written in hex with 0x. Decode prints the fields in the class's own order and
    // in decimal, not in the order or form given.
    const auto hexed = SysEx::Encode("it", "CReqErase", {"Block=0x10", "Selector0=0x0"});
    ASSERT_TRUE(hexed.ok);
    EXPECT_EQ(SysEx::Decode(hexed.frame).line, "it CReqErase Selector0=0 Selector1=0 Block=16");
}

TEST(SysEx, ClearErrorsForBadRequests)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"midi", "CQryVersion"}, "unknown protocol"},
        {{"ctrl", "CQryNothing"}, "unknown class"},
        {{"ctrl", "CReqReboot", "Tarjet=4"}, "unknown field 'Tarjet'"},
        {{"ctrl", "CReqReboot", "Target=256"}, "bad value for Target"},
        {{"ctrl", "CReqReboot", "Target=4", "Target=0"}, "given twice"},
        {{"ctrl", "CReqReboot", "4"}, "expected Field=Value"},
        {{"it", "CReqXfrData", "Data=0G"}, "bad hex for Data"},
        {{"it", "CRpyInfo", "List0=1,2:3"}, "bad list for List0"},
    };
    // Only the expected phrase is matched within the error text, not the whole message.
    for (const auto& [args, message] : cases) {
        const auto r =
            SysEx::Encode(args[0], args[1], std::vector<std::string>(args.begin() + 2, args.end()));
        EXPECT_FALSE(r.ok) << message;
        EXPECT_NE(r.error.find(message), std::string::npos) << r.error;
    }
}

}  // namespace
