// What the message assembler makes of wire bytes, whatever their chunking,
// and what the SysEx reader built on it keeps.

#include "platform/midi/MessageAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Platform::MIDI;
using Bytes = std::vector<uint8_t>;

namespace {

// Spaced, upper-case two-digit bytes, such as {F0, 01, F7} giving "F0 01 F7". An empty message
// gives "". Each hex buffer holds a space, two digits and the terminating NUL.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    for (uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", b);
        text += hex;
    }
    return text;
}

// Prints with no leading zeros. The status byte sits lowest, then the first and second data bytes,
// so 90 3C 64 prints as "643C90".
std::string Packed(uint32_t packed)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", packed);
    return hex;
}

// Every event as a line: "sysex F0 01 F7", "broken F0 01", "short 643C90",
// "invalid 05". SysEx bytes find room for `room` bytes a message.
class CRecorder final : public CMessageAssembler::IReceiver {
public:
    explicit CRecorder(size_t room = SIZE_MAX) : m_room(room) {}

    // Takes no more than the room left. When it cannot take everything offered, it drops the
    // partial message and returns the smaller count, which is how the assembler learns the message
    // did not fit. For example, with room 3, F0 01 02 03 takes 3 bytes and clears the message.
    size_t SysExBytes(const uint8_t* bytes, size_t length) override
    {
        const size_t taken = std::min(length, m_room - m_message.size());
        m_message.insert(m_message.end(), bytes, bytes + taken);
        if (taken < length)
            m_message.clear();
        return taken;
    }
    void SysExEnd() override { Take("sysex " + Hex(m_message)); }
    void SysExBroken() override { Take("broken " + Hex(m_message)); }
    void ShortMessage(uint32_t packed) override { events.push_back("short " + Packed(packed)); }
    void Invalid(uint32_t packed) override { events.push_back("invalid " + Packed(packed)); }

    std::vector<std::string> events;

private:
    void Take(std::string event)
    {
        events.push_back(std::move(event));
        m_message.clear();
    }

    const size_t m_room;
    Bytes m_message;
};

struct Case {
    const char* name;
    Bytes wire;
    std::vector<std::string> events;
    // SIZE_MAX means there is no limit, so m_room - m_message.size() never drops below what is
    // offered.
    size_t room = SIZE_MAX;
};

TEST(MessageAssembler, WireBytesBecomeMessagesInAnyChunking)
{
    const Case cases[] = {
        {"one and two data bytes by channel message",
         {0xC3, 0x05, 0xD3, 0x40, 0xE3, 0x00, 0x40, 0xB3, 0x07, 0x7F},
         {"short 5C3", "short 40D3", "short 4000E3", "short 7F07B3"}},
        {"system common: time code, song position, song select, tune request; no running status",
         {0xF1, 0x12, 0xF2, 0x01, 0x02, 0xF3, 0x05, 0x06, 0xF6},
         {"short 12F1", "short 201F2", "short 5F3", "invalid 6", "short F6"}},
        {"undefined status bytes; undefined real time passes as real time",
         {0xF4, 0xF5, 0xF9, 0xFD},
         {"invalid F4", "invalid F5", "short F9", "short FD"}},
        {"running status goes on across real time",
         {0x90, 0x3C, 0xF8, 0x64, 0x3E, 0x00},
         {"short F8", "short 643C90", "short 3E90"}},
        {"SysEx ends running status",
         {0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3C, 0x64},
         {"short 643C90", "sysex F0 01 F7", "invalid 3C", "invalid 64"}},
        {"a short message cut short by SysEx", {0x90, 0x3C, 0xF0, 0xF7}, {"invalid 3C90", "sysex F0 F7"}},
        {"real time inside SysEx stays out of it",
         {0xF0, 0x7D, 0xF8, 0x01, 0xFE, 0xF7},
         {"short F8", "short FE", "sysex F0 7D 01 F7"}},
        {"a status byte breaks SysEx off and starts its own message",
         {0xF0, 0x7D, 0x01, 0xF6, 0x90, 0x40, 0x7F},
         {"broken F0 7D 01", "short F6", "short 7F4090"}},
        {"a new F0 breaks SysEx off", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {"broken F0 01", "sysex F0 02 F7"}},
        {"stray data and stray F7", {0x05, 0xF7, 0x06}, {"invalid 5", "invalid F7", "invalid 6"}},
        {"a message with no room past its third byte is passed over to its F7",
         {0xF0, 0x01, 0x02, 0x03, 0x04, 0xF7, 0x05, 0xF0, 0x06, 0xF7},
         {"invalid 5", "sysex F0 06 F7"},
         3},
        {"no room for the F7 alone", {0xF0, 0x01, 0x02, 0xF7, 0xF0, 0xF7}, {"sysex F0 F7"}, 3},
        {"a status byte ends a message passed over", {0xF0, 0x01, 0x02, 0x03, 0xC0, 0x05}, {"short 5C0"}, 2},
    };
    // Each case is fed once whole and once a byte at a time, and both must give the same events.
    // This proves that running status, SysEx progress and passing over a dropped message all carry
    // across Feed calls.
    for (const Case& c : cases) {
        CRecorder whole(c.room);
        CMessageAssembler(whole).Feed(c.wire.data(), c.wire.size());
        EXPECT_EQ(whole.events, c.events) << c.name;

        CRecorder single(c.room);
        CMessageAssembler bytewise(single);
        for (uint8_t b : c.wire)
            bytewise.Feed(&b, 1);
        EXPECT_EQ(single.events, c.events) << c.name << ", byte by byte";
    }
}

TEST(MessageAssembler, BreakCutsSysExOffAndForgetsRunningStatus)
{
    CRecorder recorder;
    CMessageAssembler assembler(recorder);
    auto feed = [&](Bytes bytes) { assembler.Feed(bytes.data(), bytes.size()); };
    feed({0x90, 0x3C, 0x64});
    // After Break, running status is gone, so the next 3C and 64 each count as invalid.
    assembler.Break();
    feed({0x3C, 0x64, 0xF0, 0x01});
    assembler.Break();
    assembler.Break();  // nothing left to break
    feed({0x90, 0x3C});
    // A short message cut off by Break is dropped without any event, and with no running status
    // left the following 0x40 is invalid.
    assembler.Break();  // a short message in progress goes unreported
    feed({0x40});

    EXPECT_EQ(recorder.events, (std::vector<std::string>{"short 643C90", "invalid 3C", "invalid 64",
                                                         "broken F0 01", "invalid 40"}));
}

TEST(SysExReader, KeepsWholeMessagesUpToItsLength)
{
    // Keeps only complete SysEx messages of at most 5 bytes, counting F0 and F7. Longer ones are
    // dropped whole, messages broken off are not kept, and short messages and real-time bytes are
    // ignored.
    CSysExReader reader(5);
    std::vector<Bytes> messages;
    const Bytes chunks[] = {
        {0x90, 0x40, 0xF0, 0x01},
        {0xF8, 0x02, 0x03, 0xF7, 0xF0},              // five bytes: kept
        {0x01, 0x02, 0x03, 0x04, 0xF7},              // six: dropped whole
        {0xF0, 0x09, 0x80, 0x40, 0x00, 0xF0, 0xF7},  // broken off, then the shortest
    };
    for (const Bytes& chunk : chunks)
        reader.Feed(chunk.data(), chunk.size(), messages);

    EXPECT_EQ(messages, (std::vector<Bytes>{{0xF0, 0x01, 0x02, 0x03, 0xF7}, {0xF0, 0xF7}}));
}

}  // namespace
