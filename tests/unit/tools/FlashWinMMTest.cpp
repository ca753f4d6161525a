// kettlor-flash on Windows 11's MIDI service, run whole in this process
// through the winmm stand-in, with the product's waits: the drum under the
// service's new port names, its answers in fragments, another program that
// holds its ports and plays clock to it, and a message the service gives up
// on.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "WinMMDrum.h"
#include "WinMMStandIn.h"
#include "brisa/midi/Settings.h"
#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EngineTestSupport.h"
#include "tools/flash/Flash.h"

namespace {

namespace fs = std::filesystem;
namespace PM = Platform::MIDI;
using namespace std::chrono_literals;
using PM::Test::CWinMMDrum;
using PM::Test::CWinMMStandIn;

const std::wstring kDrum = L"Kettlor MIDI 1";
const std::string kDrumName = "Kettlor MIDI 1";
// Listed before the drum: it is asked first, and says nothing.
const std::wstring kOther = L"Another Device";
constexpr unsigned kDrumDevice = 1;  // the stand-in's number of the drum's devices

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Where the window and kettlor-flash keep their settings: the registry.
std::wstring SettingsKey()
{
    return L"Software\\" + Brisa::MIDI::CSettingsStore::VendorName().ToStdWstring() + L"\\" +
           Brisa::MIDI::CSettingsStore::AppName().ToStdWstring();
}

struct CRun {
    int status = -1;
    std::vector<std::string> out, err;

    std::string Dump() const { return ConsoleTest::Dump(out, err); }
};

// Another program on the service that holds the drum's ports open while
// the tool runs, as a DAW does, and plays clock to it every 10 ms.
class CAnotherProgram {
public:
    explicit CAnotherProgram(CWinMMStandIn& winmm) : m_winmm(winmm)
    {
        EXPECT_EQ(PM::InOpen(&m_in, static_cast<unsigned>(PM::FindDevice(PM::Direction::In, kDrumName)),
                             nullptr, nullptr),
                  PM::kNoError);
        EXPECT_EQ(PM::OutOpen(&m_out, static_cast<unsigned>(PM::FindDevice(PM::Direction::Out, kDrumName)),
                              nullptr, nullptr),
                  PM::kNoError);
        m_clock = std::thread([this] {
            while (!m_stop) {
                m_winmm.SendFromAnotherProgram(kDrumDevice, {0xF8});
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    ~CAnotherProgram()
    {
        m_stop = true;
        m_clock.join();
        if (m_in)
            PM::InClose(m_in);
        if (m_out)
            PM::OutClose(m_out);
    }

private:
    CWinMMStandIn& m_winmm;
    PM::InDevice* m_in = nullptr;
    PM::OutDevice* m_out = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_clock;
};

class FlashOnTheMidiService : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("flash-service-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        // As FlashRunTest: Wine's desktop process starts before stderr is captured.
        ::GetDesktopWindow();
        _putenv_s("LOCALAPPDATA", (m_dir / "state").string().c_str());
        Forget();
        m_winmm.ShareDevices();
        m_winmm.Fragment(kDrumDevice, {6, 13, 6});
    }
    void TearDown() override
    {
        Forget();
        fs::remove_all(m_dir);
    }

    // The ports the window chose, stored as it stores them.
    static void Remember(const std::wstring& in, const std::wstring& out)
    {
        for (const auto& [group, name] : {std::pair{L"\\MIDI\\In", in}, std::pair{L"\\MIDI\\Out", out}})
            ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, (SettingsKey() + group).c_str(), L"Name", REG_SZ,
                                      name.c_str(), static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
                      ERROR_SUCCESS);
    }
    static std::wstring Remembered(const wchar_t* group)
    {
        wchar_t name[256] = {};
        DWORD size = sizeof name;
        if (RegGetValueW(HKEY_CURRENT_USER, (SettingsKey() + group).c_str(), L"Name", RRF_RT_REG_SZ, nullptr,
                         name, &size) != ERROR_SUCCESS)
            return {};
        return name;
    }
    static void Forget() { RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey().c_str()); }

    CRun Flash(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"kettlor-flash", "--image", m_image.string()});
        ConsoleTest::CCapture capture(m_dir);
        CRun run;
        run.status = ConsoleTest::RunMain(RunFlash, args);
        capture.Restore();
        run.out = capture.Out();
        run.err = capture.Err();
        return run;
    }

    fs::path WriteImage()
    {
        const auto image =
            EngineTest::BuildImage({{0, 300, 222, 0x8000, EngineTest::StandInOs(kOsSize, 300, 222)}});
        m_image = m_dir / "os.pnc";
        std::ofstream(m_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return m_image;
    }

    static constexpr uint32_t kOsSize = 4096;
    fs::path m_dir;
    fs::path m_image;
    CWinMMStandIn m_winmm{{kOther, kDrum}, {kOther, kDrum}};
    CWinMMDrum m_drum{m_winmm, kDrumDevice, kDrumDevice, EngineTest::EmulatorOptions(0)};
};

// Ports the window remembered under winmm's old names ("MIDIIN2 (...)")
// are not listed after a Windows update, while the drum is there under the
// service's new name: without ports given, kettlor-flash says so, finds the
// drum and updates it. The remembered choice stays the user's.
TEST_F(FlashOnTheMidiService, RememberedPortsThatAreGoneGiveWayToTheDrumFound)
{
    WriteImage();
    Remember(L"MIDIIN2 (Kettlor)", L"MIDIOUT2 (Kettlor)");
    CRun run;
    {
        CAnotherProgram daw(m_winmm);
        run = Flash({});
    }
    EXPECT_EQ(run.status, 0) << run.Dump();
    EXPECT_TRUE(Has(run.out, "The remembered MIDI input \"MIDIIN2 (Kettlor)\" is not there.")) << run.Dump();
    EXPECT_TRUE(Has(run.out, "Found the Kettlor on MIDI in \"Kettlor MIDI 1\", out \"Kettlor MIDI 1\": OS "
                             "v2.00 (mode 0, version 200, build 100)"))
        << run.Dump();
    EXPECT_TRUE(Has(run.out, "Update completed successfully.")) << run.Dump();
    EXPECT_EQ(m_drum->InstalledOs(), (Emulator::CVersion{300, 222}));
    EXPECT_EQ(m_drum->Flash(0x8000, kOsSize), EngineTest::StandInOs(kOsSize, 300, 222));
    EXPECT_EQ(Remembered(L"\\MIDI\\In"), L"MIDIIN2 (Kettlor)");
    EXPECT_EQ(Remembered(L"\\MIDI\\Out"), L"MIDIOUT2 (Kettlor)");
    EXPECT_EQ(m_winmm.Refusals(), std::vector<std::string>{});
}

// The service gives up on a block of the transfer (E_ABORT): the run ends
// with the output's refusal in Windows' words, not claiming success, and
// leaves the drum in its update program; the next run goes on from there,
// without a reboot before it erases, and the drum is updated.
TEST_F(FlashOnTheMidiService, ABlockTheServiceGivesUpOnEndsTheRunAndTheNextOneFinishes)
{
    WriteImage();
    std::thread refuse([this] {
        if (m_drum->WaitFor([this] { return m_drum->Received("it.CReqXfrData") >= 3; }, 60s))
            m_winmm.RefuseLongMsg(kDrumDevice, 0, static_cast<MMRESULT>(E_ABORT));
    });
    const CRun failed = Flash({"--in", kDrumName, "--out", kDrumName});
    refuse.join();
    EXPECT_EQ(failed.status, 1) << failed.Dump();
    EXPECT_FALSE(Has(failed.out, "Update completed successfully.")) << failed.Dump();
    ASSERT_GE(failed.err.size(), 2u) << failed.Dump();
    const std::string& ended = failed.err[failed.err.size() - 2];  // the report's line comes last
    const std::string refused = "ERROR: MIDI output \"Kettlor MIDI 1\" refused a message: ";
    EXPECT_TRUE(ended.starts_with(refused)) << failed.Dump();
    EXPECT_GT(ended.size(), refused.size()) << failed.Dump();
    EXPECT_EQ(ended.find("Error 2147500036"), std::string::npos) << "Windows words the code";
    EXPECT_EQ(m_drum->Mode(), 4);
    const unsigned rebootsBefore = m_drum->Received("ctrl.CReqReboot");
    const unsigned erasesBefore = m_drum->Received("it.CReqErase");

    const CRun next = Flash({"--in", kDrumName, "--out", kDrumName});
    EXPECT_EQ(next.status, 0) << next.Dump();
    EXPECT_TRUE(Has(next.out, "Update completed successfully.")) << next.Dump();
    EXPECT_EQ(m_drum->InstalledOs(), (Emulator::CVersion{300, 222}));
    EXPECT_EQ(m_drum->Flash(0x8000, kOsSize), EngineTest::StandInOs(kOsSize, 300, 222));
    EXPECT_GT(m_drum->Received("it.CReqErase"), erasesBefore);
    EXPECT_EQ(m_drum->Received("ctrl.CReqReboot"), rebootsBefore + 1) << "only the restart into the new OS";
}

}  // namespace
