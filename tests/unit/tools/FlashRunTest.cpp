// kettlor-flash as a whole, in this process, against the stand-in instrument
// and a loop-back port on the virtual bus: its exit status follows what the
// update reached, and its last line is what ended it.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "emulator/Emulator.h"
#include "platform/midi/VirtualBus.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EngineTestSupport.h"
#include "tools/flash/Flash.h"

// Rows name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLoopText =
    "ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports.";

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct FlashCase {
    const char* name;
    std::vector<std::string> faults;
    Emulator::CInstrumentFaults instrument;
    uint32_t osSize = 4096;
    bool loopBackPort = false;  // the ports are a loop-back port, not the emulator's
    int status = 0;
    std::string lastError;     // the last line on stderr; none on success
    std::string seenOnTheWay;  // a line on stdout before the end
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class FlashRun : public ::testing::TestWithParam<FlashCase> {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("flash-run-" + std::to_string(getpid()));
        fs::create_directories(m_dir / "config");
#ifdef _WIN32
        // Windows remembers ports in the registry; the ports are given here,
        // so remembered ones do not count. Wine starts its desktop process
        // with the first window (the toolkit's timers make one) and gives it
        // this process's standard handles: started while stderr is captured,
        // it would keep the capture file open, and undeletable, while it runs.
        ::GetDesktopWindow();
#else
        // Remembered ports of the user's stay out of it.
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
#endif
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

TEST_P(FlashRun, ExitStatusAndLastLineFollowWhatTheUpdateReached)
{
    const FlashCase& c = GetParam();
    const auto image =
        EngineTest::BuildImage({{0, 300, 222, 0x8000, EngineTest::StandInOs(c.osSize, 300, 222)}});
    const fs::path imageFile = m_dir / "os.pnc";
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    std::unique_ptr<Emulator::CEmulator> drum;
    std::unique_ptr<Platform::MIDI::Virtual::COutput> loop;
    std::string ports = "Kettlor Emulator";
    if (c.loopBackPort) {
        ports = "MIDI Loop";
        loop = Platform::MIDI::Virtual::CreateEcho(ports);
    } else {
        auto options = EngineTest::EmulatorOptions(4);
        for (const auto& text : c.faults) {
            const auto fault = Emulator::ParseFault(text);
            ASSERT_TRUE(fault) << text;
            options.faults.push_back(*fault);
        }
        options.instrumentFaults = c.instrument;
        drum = std::make_unique<Emulator::CEmulator>(options);
    }

    std::vector<std::string> args = {"kettlor-flash",   "--in", ports, "--out", ports, "--image",
                                     imageFile.string()};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ConsoleTest::CCapture capture(m_dir);
    const int status = RunFlash(static_cast<int>(args.size()), argv.data());
    capture.Restore();

    const auto out = capture.Out();
    const auto err = capture.Err();
    auto dump = [&] {
        std::string text = "stdout:\n";
        for (const auto& l : out)
            text += "  " + l + "\n";
        text += "stderr:\n";
        for (const auto& l : err)
            text += "  " + l + "\n";
        return text;
    };
    EXPECT_EQ(status, c.status) << dump();
    if (c.lastError.empty()) {
        EXPECT_TRUE(err.empty()) << dump();
        EXPECT_TRUE(Has(out, "Update completed successfully.")) << dump();
        EXPECT_EQ(drum->InstalledOs(), (Emulator::CVersion{300, 222}));
        EXPECT_EQ(drum->Flash(0x8000, c.osSize), EngineTest::StandInOs(c.osSize, 300, 222));
    } else {
        ASSERT_FALSE(err.empty()) << dump();
        EXPECT_EQ(err.back(), c.lastError) << dump();
        EXPECT_FALSE(Has(out, "Update completed successfully.")) << dump();
    }
    if (!c.seenOnTheWay.empty()) {
        EXPECT_TRUE(Has(out, c.seenOnTheWay)) << dump();
    }
    if (c.lastError == kLoopText) {
        // Named long before the time-out, and nothing was erased.
        EXPECT_FALSE(Has(out, "ERROR: Timeout: No reply from drum. Please try again.")) << dump();
        if (drum) {
            EXPECT_EQ(drum->Received("it.CReqErase"), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashRun,
    ::testing::Values(
        // The driver fails on the repeated last acknowledgement while the
        // engine goes on to restart and verify the drum: a good update.
        FlashCase{.name = "LastAckTwiceWhileTheDisplayIsHandedBack",
                  .faults = {"CAckXfrEnd:duplicate"},
                  .seenOnTheWay = "Unexpected CAckXfrEnd message. State seems broken (15)."},
        // Without a display the restart follows the first acknowledgement at
        // once: the repeat arrives before the restart wait ends and is dropped.
        FlashCase{.name = "LastAckTwiceWithoutDisplay",
                  .faults = {"CAckXfrEnd:duplicate"},
                  .instrument = {.displayVersion2 = true}},
        // A repeated acknowledgement of the last block fails the driver;
        // the next answer fails it again: the first failure is the end.
        FlashCase{.name = "FirstFailureNotTheOneAfter",
                  .faults = {"CAckXfrData@42:duplicate"},
                  .osSize = 4158,
                  .status = 1,
                  .lastError = "Unexpected CAckXfrData message. State seems broken (15)."},
        FlashCase{.name = "LoopBackPort", .loopBackPort = true, .status = 1, .lastError = kLoopText},
        // Soft thru brings every frame back ahead of the drum's answer.
        FlashCase{.name = "DrumWithSoftThru", .instrument = {.thru = true}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
