#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/VirtualBus.h"
#include "tarn/text/FrameText.h"
#include "tests/support/TestLoop.h"
#include "tools/sysex/Midi.h"

namespace Virtual = Platform::MIDI::Virtual;

namespace {

class SysExQuery : public ::testing::Test {
protected:
    void SetUp() override { TestLoop::Init(); }

    // Runs one query: message holds the protocol, then the class, then Field=Value words. lines
    // and error are cleared first, so each call's results stand alone. The tests expect a return
    // of 0 for an answer, 1 for silence within waitMs, and 2 for a bad port or class.
    int Query(const std::string& in, const std::string& out, std::vector<std::string> message,
              int waitMs = 500)
    {
        SysEx::QueryOptions o;
        o.inName = in;
        o.outName = out;
        // at() throws std::out_of_range when the message lacks a protocol or a class.
        o.proto = message.at(0);
        o.className = message.at(1);
        o.fields.assign(message.begin() + 2, message.end());
        o.waitMs = waitMs;
        lines.clear();
        error.clear();
        return SysEx::RunQuery(
            o, [this](const std::string& l) { lines.push_back(l); }, error);
    }

    std::vector<std::string> lines;
    std::string error;
};

// A stand-in drum: answers every frame on its output with `reply`.
struct CDrum {
    // Members are initialised in declaration order, so reply and in exist before the output whose
    // callback uses them is created.
    explicit CDrum(std::vector<uint8_t> replyFrame)
        : reply(std::move(replyFrame)), in(Virtual::CreateInput("Drum In")),
          out(Virtual::CreateOutput("Drum Out", [this](const uint8_t*, size_t) {
              // An empty reply makes a drum that takes every frame and never answers.
              if (!reply.empty())
                  in->Inject(reply);
          }))
    {}
    std::vector<uint8_t> reply;
    std::unique_ptr<Virtual::CSource> in;
    std::unique_ptr<Virtual::COutput> out;
};

TEST_F(SysExQuery, PrintsTheRequestAndEveryAnswerTaggedByDirection)
{
    const auto reply =
        Tarn::Text::EncodeMessage("ctrl", "CRpyVersion", {"Mode=4", "Version=300", "Build=222"});
    ASSERT_TRUE(reply.ok);
    CDrum drum(reply.frame);
    EXPECT_EQ(Query("Drum In", "Drum Out", {"ctrl", "CQryVersion"}), 0) << error;
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "-> ctrl CQryVersion",
            "<- ctrl CRpyVersion Info0=0 Info1=0 Info2=0 Mode=4 Info3=0 Version=300 Build=222 Info4=0"}));

    // Flipping one bit of the byte before the closing F7 breaks the checksum; the query still
    // returns 0 but prints the decode error as the answer.
    drum.reply[drum.reply.size() - 2] ^= 0x01;  // the checksum byte
    EXPECT_EQ(Query("Drum In", "Drum Out", {"ctrl", "CQryVersion"}), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "<- error 2: Message CRC error");
}

TEST_F(SysExQuery, EchoComesBackAsSent)
{
    const auto echo = Virtual::CreateEcho("Echo");
    EXPECT_EQ(Query("Echo", "Echo", {"it", "CReqXfrData", "Data=0102FF"}), 0) << error;
    EXPECT_EQ(lines, (std::vector<std::string>{"-> it CReqXfrData Length=3 Data=0102FF",
                                               "<- it CReqXfrData Length=3 Data=0102FF"}));
}

TEST_F(SysExQuery, SilenceAndWrongRequests)
{
    CDrum silent({});
    EXPECT_EQ(Query("Drum In", "Drum Out", {"ui", "CQryInfo"}, 200), 1);
    EXPECT_EQ(lines, std::vector<std::string>{"-> ui CQryInfo"});

    // Names are matched with case: 'Drum in' finds no input even though "Drum In" exists.
    EXPECT_EQ(Query("Drum in", "Drum Out", {"ui", "CQryInfo"}), 2);
    EXPECT_NE(error.find("no MIDI input named 'Drum in'"), std::string::npos) << error;
    EXPECT_EQ(Query("Drum In", "<Disabled>", {"ui", "CQryInfo"}), 2);
    EXPECT_EQ(Query("Drum In", "Drum Out", {"ui", "CQryNothing"}), 2);
    // Requests refused before sending print nothing, not even the request line.
    EXPECT_TRUE(lines.empty());
}

TEST(SysExPorts, ListsEveryDeviceWithItsApi)
{
    TestLoop::Init();
    const auto echo = Virtual::CreateEcho("Loop Back");
    const auto lines = SysEx::PortLines();
    const auto has = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            // A line counts when it starts with the direction and holds the tab-separated name
            // followed by the "virtual" API.
            return l.rfind(prefix, 0) == 0 && l.find("\tLoop Back\tvirtual") != std::string::npos;
        });
    };
    EXPECT_TRUE(has("in\t"));
    EXPECT_TRUE(has("out\t"));
}

}  // namespace
