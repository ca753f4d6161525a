// kettlor-flash as a whole, in this process, against the stand-in instrument
// and a loop-back port on the virtual bus: its exit status follows what the
// update reached, and its last line is what ended it, then where its report
// went; the report's frames are the exchange that happened.

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "emulator/Emulator.h"
#include "platform/midi/VirtualBus.h"
#include "tarn/text/FrameLog.h"
#include "tarn/text/FrameText.h"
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
    std::string lastError;      // the last line on stderr; none on success
    std::string seenOnTheWay;   // a line on stdout before the end
    bool reportFile = false;    // --report names the report's file
    bool storeBlocked = false;  // a plain file where the reports folder would be
};

constexpr const char* kSavedTo = "A report was saved to ";

std::vector<std::string> ReadLines(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    return lines;
}

// The frames of a report as the analyzer prints them, without their times:
// "-> drum ctrl CQryVersion", as --trace writes them.
std::vector<std::string> ReportFrames(const fs::path& report)
{
    std::vector<std::string> frames;
#ifdef KETTLOR_SYSEX
    // As the user reads them: kettlor-sysex decode --report.
    const std::string command = std::string(KETTLOR_SYSEX) + " decode --report '" + report.string() + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return frames;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out)) {
        std::string line(buffer);
        if (line.ends_with('\n'))
            line.pop_back();
        const size_t arrow = line.find(" ms ");
        frames.push_back(arrow == std::string::npos ? line : line.substr(arrow + 4));
    }
    pclose(out);
#else
    for (const auto& line : ReadLines(report)) {
        if (const auto frame = Tarn::Text::ParseLoggedFrame(line))
            frames.push_back(std::string(frame->toDrum ? "-> drum " : "<- drum ") +
                             Tarn::Text::DecodeFrame(frame->bytes).line);
    }
#endif
    return frames;
}

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

// Each run keeps its settings and reports in a folder of its own.
class FlashProgram : public ::testing::Test {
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
        setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
#endif
#ifdef _WIN32
        _putenv_s("LOCALAPPDATA", (m_dir / "state").string().c_str());
#endif
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path WriteImage(uint32_t osSize) const
    {
        const auto image =
            EngineTest::BuildImage({{0, 300, 222, 0x8000, EngineTest::StandInOs(osSize, 300, 222)}});
        const fs::path file = m_dir / "os.pnc";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return file;
    }

    fs::path m_dir;
};

class FlashRun : public FlashProgram, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashRun, ExitStatusAndLastLineFollowWhatTheUpdateReached)
{
    const FlashCase& c = GetParam();
    const fs::path imageFile = WriteImage(c.osSize);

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
    // A failed run's trace is the exchange its report must hold.
    if (c.status != 0)
        args.push_back("--trace");
    const fs::path reportFile = m_dir / "flash report.txt";
    if (c.reportFile) {
        args.push_back("--report");
        args.push_back(reportFile.string());
    }
    if (c.storeBlocked)
        std::ofstream(m_dir / "state") << "in the way";
    ConsoleTest::CCapture capture(m_dir);
    const int status = ConsoleTest::RunMain(RunFlash, args);
    capture.Restore();

    const auto out = capture.Out();
    const auto err = capture.Err();
    auto dump = [&] { return ConsoleTest::Dump(out, err); };
    EXPECT_EQ(status, c.status) << dump();
    // Every failed run, and one told --report, ends with where its report
    // went, or one line that it could not be written.
    const bool reported = c.status != 0 || c.reportFile;
    if (reported) {
        ASSERT_FALSE(err.empty()) << dump();
        if (c.storeBlocked) {
            EXPECT_TRUE(err.back().starts_with("ERROR: No report could be saved (")) << dump();
        } else {
            EXPECT_TRUE(err.back().starts_with(kSavedTo) && err.back().ends_with(".")) << dump();
        }
    }
    const size_t ends = err.size() - (reported ? 1 : 0);
    if (c.lastError.empty()) {
        EXPECT_EQ(ends, 0u) << dump();
        EXPECT_TRUE(Has(out, "Update completed successfully.")) << dump();
        EXPECT_EQ(drum->InstalledOs(), (Emulator::CVersion{300, 222}));
        EXPECT_EQ(drum->Flash(0x8000, c.osSize), EngineTest::StandInOs(c.osSize, 300, 222));
    } else {
        ASSERT_GE(ends, 1u) << dump();
        EXPECT_EQ(err[ends - 1], c.lastError) << dump();
        EXPECT_FALSE(Has(out, "Update completed successfully.")) << dump();
    }
    if (reported && !c.storeBlocked) {
        const std::string& where = err.back();
        const fs::path report =
            where.substr(std::string(kSavedTo).size(), where.size() - 1 - std::string(kSavedTo).size());
        if (c.reportFile) {
            EXPECT_EQ(report, reportFile);
        } else {
#ifdef _WIN32
            EXPECT_EQ(report.parent_path(), m_dir / "state" / "Quorlin" / "Kettlor OS Update" / "reports");
#else
            EXPECT_EQ(report.parent_path(), m_dir / "state" / "kettlor-os-update" / "reports");
#endif
        }
        const auto lines = ReadLines(report);
        EXPECT_TRUE(Has(lines, c.status != 0 ? "Result: failed" : "Result: succeeded")) << report;
        EXPECT_TRUE(Has(lines, "Ended with: " +
                                   (c.lastError.empty() ? "Update completed successfully." : c.lastError)))
            << report;
        const auto frames = ReportFrames(report);
        EXPECT_FALSE(frames.empty());
        if (c.status != 0) {
            // The frames the trace wrote, the newest 500 of them.
            std::vector<std::string> traced;
            for (const auto& line : err) {
                if ((line.starts_with("-> drum ") || line.starts_with("<- drum ")) &&
                    !line.starts_with("-> drum refused") && !line.starts_with("<- drum (dropped"))
                    traced.push_back(line);
            }
            if (traced.size() > 500)
                traced.erase(traced.begin(), traced.end() - 500);
            EXPECT_EQ(frames, traced);
        }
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

namespace Virtual = Platform::MIDI::Virtual;

// A drum that two MIDI systems carry, as PipeWire's bridge puts a USB drum's
// ALSA ports into its JACK graph under names of its own: what the drum sends
// arrives on both inputs, and it hears both outputs.
class CBridgedDrum {
public:
    static constexpr const char* kDirect = "Kettlor Emulator";
    static constexpr const char* kBridged = "Midi-Bridge:Kettlor Emulator:(capture_0)";

    CBridgedDrum()
    {
        m_ins.push_back(Virtual::CreateInput(kBridged, "jack"));
        m_ins.push_back(Virtual::CreateInput(kDirect, "alsa"));
        auto options = EngineTest::EmulatorOptions(0);
        options.attachToBus = false;
        options.output = [this](const std::vector<uint8_t>& frame) {
            for (const auto& in : m_ins)
                in->Inject(frame);
        };
        m_drum = std::make_unique<Emulator::CEmulator>(options);
        // Listed after the bridge's: the ALSA pair wins by what it is, not
        // by coming first.
        for (const auto& [name, system] : {std::pair{kBridged, "jack"}, std::pair{kDirect, "alsa"}}) {
            m_outs.push_back(Virtual::CreateOutput(
                name,
                [this, bridged = system == std::string("jack")](const uint8_t* bytes, size_t length) {
                    (bridged ? m_heardBridged : m_heardDirect) += 1;
                    m_drum->Receive(bytes, length);
                },
                system));
        }
    }
    ~CBridgedDrum()
    {
        m_outs.clear();
        m_drum.reset();
    }

    Emulator::CEmulator& Drum() { return *m_drum; }
    unsigned HeardBridged() const { return m_heardBridged; }
    unsigned HeardDirect() const { return m_heardDirect; }

private:
    std::vector<std::unique_ptr<Virtual::CSource>> m_ins;
    std::vector<std::unique_ptr<Virtual::COutput>> m_outs;
    std::unique_ptr<Emulator::CEmulator> m_drum;
    std::atomic<unsigned> m_heardBridged{0}, m_heardDirect{0};
};

using FlashOnTwoSystems = FlashProgram;

TEST_F(FlashOnTwoSystems, ADrumBothCarryIsListedOnceAndUpdatedOnItsAlsaPorts)
{
    CBridgedDrum bridged;
    const std::string direct = std::string("MIDI in \"") + CBridgedDrum::kDirect + "\", out \"" +
                               CBridgedDrum::kDirect + "\": OS v2.00 (mode 0, version 200, build 100)";

    ConsoleTest::CCapture detect(m_dir);
    int status = ConsoleTest::RunMain(RunFlash, {"kettlor-flash", "--detect"});
    detect.Restore();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(detect.Out(), std::vector<std::string>{direct});

    // Without ports given, the one drum found is updated, over ALSA alone
    // once it was found.
    const unsigned askedBridged = bridged.HeardBridged();
    ConsoleTest::CCapture run(m_dir);
    status = ConsoleTest::RunMain(RunFlash, {"kettlor-flash", "--image", WriteImage(4096).string()});
    run.Restore();
    EXPECT_EQ(status, 0);
    const auto out = run.Out();
    EXPECT_TRUE(Has(out, "Found the Kettlor on " + direct));
    EXPECT_TRUE(Has(out, "Update completed successfully."));
    EXPECT_LE(bridged.HeardBridged(), askedBridged + 1) << "only the finder's query goes to the bridge";
    EXPECT_GT(bridged.HeardDirect(), 20u);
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
        FlashCase{.name = "DrumWithSoftThru", .instrument = {.thru = true}},
        // A good run leaves a report only where it is told to.
        FlashCase{.name = "GoodRunWithReport", .reportFile = true},
        // Nowhere to keep reports: the run ends as it would, and says so.
        FlashCase{.name = "ReportsFolderBlocked",
                  .loopBackPort = true,
                  .status = 1,
                  .lastError = kLoopText,
                  .storeBlocked = true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
