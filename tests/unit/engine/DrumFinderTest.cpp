// Finding the drum on the virtual bus: two instruments (one left in its
// update program), a drum behind an interface whose ports have other names,
// and ports that echo, stay silent or send only what must not count.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/DrumFinder.h"
#include "tarn/text/FrameText.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/MidiTestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace Virtual = Platform::MIDI::Virtual;
using MidiTest::Bytes;

// Long enough for an answer from a device thread of a sanitizer build.
constexpr auto kWait = 250ms;

Bytes Frame(const std::string& className, const std::vector<std::string>& fields)
{
    const auto encoded = Tarn::Text::EncodeMessage("ctrl", className, fields);
    EXPECT_TRUE(encoded.ok) << encoded.error;
    return encoded.frame;
}

std::vector<std::string> Lines(const std::vector<CFoundDrum>& found)
{
    std::vector<std::string> lines;
    for (const CFoundDrum& d : found)
        lines.push_back(d.inName.ToStdString() + " | " + d.outName.ToStdString() + " | mode " +
                        std::to_string(d.mode) + " " + std::to_string(d.version) + "/" +
                        std::to_string(d.build));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A port pair that answers every message it is sent with `answer`: a drum
// behind an interface, or a device that sends what must not count.
class CAnswering {
public:
    CAnswering(const std::string& in, const std::string& out, std::vector<Bytes> answer)
        : m_in(Virtual::CreateInput(in)), m_answer(std::move(answer))
    {
        m_out = Virtual::CreateOutput(out, [this](const uint8_t*, size_t) {
            for (const Bytes& bytes : m_answer)
                m_in->Inject(bytes);
        });
    }

private:
    std::unique_ptr<Virtual::CSource> m_in;
    std::vector<Bytes> m_answer;
    std::unique_ptr<Virtual::COutput> m_out;
};

struct Search {
    bool finished = false;
    std::vector<CFoundDrum> found;

    CDrumFinder::Finished Callback()
    {
        return [this](const std::vector<CFoundDrum>& f) {
            finished = true;
            found = f;
        };
    }
};

TEST(DrumFinder, FindsEveryDrumByThePairItAnswersOnAndNothingElse)
{
    EngineTest::App();
    Emulator::COptions os = EngineTest::EmulatorOptions(0);
    Emulator::CEmulator inOs(os);
    Emulator::COptions stuck = EngineTest::EmulatorOptions(4);
    stuck.deviceName = "Kettlor Stuck";
    Emulator::CEmulator inUpdateProgram(stuck);

    const Bytes answer = Frame("CRpyVersion", {"Mode=0", "Version=300", "Build=222"});
    Bytes badCrc = answer;
    badCrc[badCrc.size() - 2] ^= 0x01;
    const Bytes cut(answer.begin(), answer.end() - 5);
    Bytes otherVersion = answer;  // a control frame of a version the tool does not speak
    otherVersion[5] = 1;
    Bytes anotherMessage = Frame("CRpyVersionSpec", {"Target=0", "Version=300", "Build=222"});
    // Longer than an input buffer: it arrives in pieces, none a frame.
    const Bytes tooLong = MidiTest::SysEx(3000);
    const Bytes noteOn = {0x90, 0x40, 0x7F};

    // Garbage first, then the real answer: found, under its own two names.
    CAnswering cable("Cable In", "Cable Out", {badCrc, noteOn, cut, tooLong, answer});
    // Only what must not count.
    CAnswering noise("Noise In", "Noise Out", {badCrc, cut, otherVersion, anotherMessage, tooLong, noteOn});
    // Our own query comes straight back: a query is no answer.
    auto echo = Virtual::CreateEcho("Echo");
    auto silentIn = Virtual::CreateInput("Silent");
    auto silentOut = Virtual::CreateOutput("Silent", [](const uint8_t*, size_t) {});

    CDrumFinder finder(kWait);
    Search search;
    finder.Start(search.Callback());
    EXPECT_TRUE(finder.IsRunning());
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return search.finished; }, 30s));
    EXPECT_FALSE(finder.IsRunning());
    EXPECT_EQ(Lines(search.found), (std::vector<std::string>{
                                       "Cable In | Cable Out | mode 0 300/222",
                                       "Kettlor Emulator | Kettlor Emulator | mode 0 200/100",
                                       "Kettlor Stuck | Kettlor Stuck | mode 4 100/1",
                                   }));
}

// One drum that two MIDI systems carry, as PipeWire's bridge shows a USB
// drum's ALSA ports on JACK as well: whatever either output is sent, the
// drum's answer comes in on both inputs.
class CBridgedDrum {
public:
    CBridgedDrum(const std::string& bridged, const std::string& direct, Bytes answer)
        : m_answer(std::move(answer)), m_bridgedIn(Virtual::CreateInput(bridged, "jack")),
          m_directIn(Virtual::CreateInput(direct, "alsa"))
    {
        auto answerOnBoth = [this](const uint8_t*, size_t) {
            m_bridgedIn->Inject(m_answer);
            m_directIn->Inject(m_answer);
        };
        // Listed after the bridge's: the ALSA pair wins by what it is, not
        // by coming first.
        m_bridgedOut = Virtual::CreateOutput(bridged, answerOnBoth, "jack");
        m_directOut = Virtual::CreateOutput(direct, answerOnBoth, "alsa");
    }

private:
    Bytes m_answer;
    std::unique_ptr<Virtual::CSource> m_bridgedIn, m_directIn;
    std::unique_ptr<Virtual::COutput> m_bridgedOut, m_directOut;
};

TEST(DrumFinder, ADrumOnTwoSystemsIsFoundOnceOnItsAlsaPortsBesideAnotherDrum)
{
    EngineTest::App();
    const Bytes answer = Frame("CRpyVersion", {"Mode=0", "Version=300", "Build=222"});
    CBridgedDrum drum("Midi-Bridge:Kettlor:(capture_0)", "Kettlor", answer);
    // A second drum, alike, on ports of its own: found as well.
    CAnswering other("Other Kettlor In", "Other Kettlor Out", {answer});

    CDrumFinder finder(kWait);
    Search search;
    finder.Start(search.Callback());
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return search.finished; }, 30s));
    EXPECT_EQ(Lines(search.found), (std::vector<std::string>{
                                       "Kettlor | Kettlor | mode 0 300/222",
                                       "Other Kettlor In | Other Kettlor Out | mode 0 300/222",
                                   }));
}

TEST(DrumFinder, AnswersFromTheLoopAlsoWithNothingToAskAndForgetsAnAbandonedSearch)
{
    EngineTest::App();
    CDrumFinder finder(kWait);
    Search none;
    finder.Start(none.Callback());
    EXPECT_FALSE(none.finished);  // never from within Start
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return none.finished; }));
    EXPECT_TRUE(none.found.empty());

    Emulator::CEmulator drum(EngineTest::EmulatorOptions(0));
    Search abandoned, second;
    finder.Start(abandoned.Callback());
    finder.Start(second.Callback());
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return second.finished; }, 10s));
    TestLoop::PumpFor(2 * kWait);
    EXPECT_FALSE(abandoned.finished);
    EXPECT_EQ(Lines(second.found),
              (std::vector<std::string>{"Kettlor Emulator | Kettlor Emulator | mode 0 200/100"}));
}

}  // namespace
