// The tool on Windows 11's MIDI service, played by the winmm stand-in: a
// device opens for several programs at once, so a search for drums (another
// kettlor-flash --detect, a second window) opens the ports the tool holds
// and asks the drum there, and the drum's answer reaches both.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "WinMMDrum.h"
#include "WinMMStandIn.h"
#include "engine/DrumFinder.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

const wchar_t* const kDrum = L"Kettlor MIDI 1";

// The tool connected to the drum on the service, idle after the version
// dialogue, its answers coming in 6-byte fragments.
class WinMMServiceTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_winmm.ShareDevices();
        m_winmm.Fragment(0, {6});
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = wxString(kDrum);
        ports.m_outName = wxString(kDrum);
        m_port.SetStream(new Brisa::MIDI::CStream(ports, &m_port, -1));
        ASSERT_TRUE(m_engine.CheckImage(m_image.data(), static_cast<uint32_t>(m_image.size())));
        m_engine.OnConnect();
        ASSERT_TRUE(TestLoop::PumpUntil([&] { return !m_engine.IsBusy(); }, 10s));
        ASSERT_TRUE(m_log.Saw("enable:1")) << m_log.StatusLine();
    }
    void TearDown() override { m_port.SetStream(nullptr); }

    // What another program's search finds, on the ports the tool holds.
    std::vector<CFoundDrum> Search()
    {
        CDrumFinder finder(200ms);
        std::vector<CFoundDrum> found;
        bool finished = false;
        finder.Start([&](const std::vector<CFoundDrum>& drums) {
            found = drums;
            finished = true;
        });
        EXPECT_TRUE(TestLoop::PumpUntil([&] { return finished; }, 10s));
        TestLoop::PumpFor(200ms);  // the answer the tool heard as well has been handled
        return found;
    }

    CTestApp& m_app = App();  // before anything of the toolkit's
    Platform::MIDI::Test::CWinMMStandIn m_winmm{{kDrum}, {kDrum}};
    Platform::MIDI::Test::CWinMMDrum m_drum{m_winmm, 0, 0, EmulatorOptions(0)};
    const Bytes m_image = DefaultImage();
    CProgressLog m_log;
    CPort m_port;
    CUpdateEngine m_engine{&m_log, &m_port, FastTimings()};
};

// The search opens the devices the tool holds a second time, finds the
// drum there and lets go of its own handles; the tool's stay open.
TEST_F(WinMMServiceTool, ASearchOnThePortsTheToolHoldsFindsTheDrum)
{
    const std::vector<CFoundDrum> found = Search();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].inName, wxString(kDrum));
    EXPECT_EQ(found[0].outName, wxString(kDrum));
    EXPECT_EQ(m_winmm.OpenHandles(true, 0), 1u);
    EXPECT_EQ(m_winmm.OpenHandles(false, 0), 1u);
    EXPECT_EQ(m_winmm.Refusals(), std::vector<std::string>{});
}

}  // namespace
