// A drum's port that winmm will not open, as the port's listener hears it:
// at once, in the user's words, with winmm's own reason.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WinMMStandIn.h"
#include "brisa/port/Port.h"
#include "tests/support/MidiTestSupport.h"
#include "tests/support/TestLoop.h"

using namespace Brisa::MIDI;
using namespace MidiTest;

namespace {

// Keeps each failure's text, as UTF-8, in the order heard.
class CFailureLog final : public Brisa::Port::IPortFailure {
public:
    void OnPortFailure(const Brisa::Port::CFailure& f) override { texts.push_back(f.Text().utf8_string()); }
    std::vector<std::string> texts;
};

TEST(WinMMPort, AnOpenWinMMRefusesIsSaidAtOnceWithItsReason)
{
    TestLoop::Init();
    const struct {
        bool input;
        MMRESULT result;
        std::string text;
    } rows[] = {
        {false, MMSYSERR_ALLOCATED,
         "ERROR: MIDI port \"Kettlor USB MIDI\" is in use by another program. Close the program that uses it "
         "and choose the port again: stand-in: Ger\u00E4t belegt (out)"},
        {true, MMSYSERR_NODRIVER,
         "ERROR: MIDI port \"Kettlor USB MIDI\" could not be opened: stand-in: no driver (in)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // One input and one output share the name; RefuseOpen makes device 0 on the chosen side
        // fail to open with the row's result.
        Platform::MIDI::Test::CWinMMStandIn winmm({L"Kettlor USB MIDI"}, {L"Kettlor USB MIDI"});
        winmm.RefuseOpen(row.input, 0, row.result);
        Brisa::Port::CPortMIDI port;
        CFailureLog listener;
        port.SetFailureListener(&listener);
        {
            CStream stream(Ports("Kettlor USB MIDI", "Kettlor USB MIDI"), &port, -1);
            port.SetStream(&stream);
            EXPECT_EQ(stream.HasInput(), !row.input);
            EXPECT_EQ(stream.HasOutput(), row.input);
            // Only one text is expected, heard before the stream closes.
            TestLoop::PumpUntilHandled(port);
            EXPECT_EQ(listener.texts, std::vector<std::string>{row.text});
            // Detached before the stream goes out of scope so the port keeps no pointer to it.
            port.SetStream(nullptr);
        }
        EXPECT_EQ(winmm.Refusals(), std::vector<std::string>{});
    }
}

}  // namespace
