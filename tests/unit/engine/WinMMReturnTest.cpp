// A USB drum on Windows that leaves winmm's device list as it reboots and
// comes back under another number before the wait after the reboot request
// has ended, with the product's timings: nothing told the handle from
// before that its device went; the update follows the drum all the same.

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WinMMStandIn.h"
#include "tests/support/EngineTestSupport.h"

using namespace EngineTest;

namespace {

const wchar_t* const kDrum = L"Kettlor USB MIDI";

// The drum behind winmm: an emulator whose ports are the stand-in's devices
// of its name. When it reboots they leave the list; when they come back
// another device has taken the next number first.
class CWinMMDrum {
public:
    explicit CWinMMDrum(Platform::MIDI::Test::CWinMMStandIn& winmm) : m_winmm(winmm)
    {
        auto options = EmulatorOptions(0);
        options.attachToBus = false;
        options.reenumerate = Emulator::COptions::CReenumeration{1500ms, ""};
        options.output = [this](const Bytes& frame) {
            std::lock_guard lock(m_lock);
            if (m_in)
                m_winmm.ReceiveSysEx(*m_in, frame);
        };
        options.portsChanged = [this](const std::string& name) { PortsChanged(name); };
        options.trace = [this](bool incoming, const Bytes& frame) {
            if (incoming)
                m_times.Heard(frame);
        };
        m_drum = std::make_unique<Emulator::CEmulator>(options);
        Connect(0, 0);
    }
    ~CWinMMDrum() { m_drum.reset(); }

    Emulator::CEmulator& Drum() { return *m_drum; }
    std::vector<double> Figures() { return m_times.Figures(); }

private:
    void Connect(unsigned in, unsigned out)
    {
        Emulator::CEmulator* drum = m_drum.get();
        m_winmm.SetSink(out, [drum](const Bytes& frame) { drum->Receive(frame); });
        std::lock_guard lock(m_lock);
        m_in = in;
        m_out = out;
    }

    void PortsChanged(const std::string& name)
    {
        if (name.empty()) {
            std::lock_guard lock(m_lock);
            m_winmm.Unplug(true, *m_in);
            m_winmm.Unplug(false, *m_out);
            m_in.reset();
            return;
        }
        m_winmm.Plug(true, L"Another Device");
        m_winmm.Plug(false, L"Another Device");
        const unsigned in = m_winmm.Plug(true, kDrum);
        const unsigned out = m_winmm.Plug(false, kDrum);
        Connect(in, out);
        m_times.Mark();
    }

    Platform::MIDI::Test::CWinMMStandIn& m_winmm;
    std::mutex m_lock;
    std::optional<unsigned> m_in, m_out;
    CReturnStopwatch m_times;
    std::unique_ptr<Emulator::CEmulator> m_drum;
};

TEST(WinMMReturn, ADrumThatComesBackUnderANewNumberIsFollowedAndUpdated)
{
    App();
    Platform::MIDI::Test::CWinMMStandIn winmm({kDrum}, {kDrum});
    CWinMMDrum drum(winmm);
    const Bytes image = DefaultImage();
    CProgressLog log;
    CPort port;
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = wxString(kDrum);
    ports.m_outName = wxString(kDrum);
    port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
    CUpdateEngine engine(&log, &port, CEngineTimings{});
    ASSERT_TRUE(engine.CheckImage(image.data(), static_cast<uint32_t>(image.size())));
    engine.OnConnect();
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !engine.IsBusy(); }, 10s));
    ASSERT_TRUE(log.Saw("enable:1")) << log.StatusLine();

    ASSERT_TRUE(engine.StartUpdate(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(TestLoop::PumpUntil([&] { return !engine.IsBusy(); }, 60s));
    EXPECT_EQ(log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(drum.Drum().InstalledOs(), (Emulator::CVersion{300, 222}));
    port.SetStream(nullptr);
    for (double ms : drum.Figures())
        std::printf("ports back to the version query on them (winmm stand-in): %.1f ms\n", ms);
}

}  // namespace
