// kettlor-flash keeps the system awake while it updates, as the window does,
// and lets it sleep once it ends, however it ends: seen from logind's side
// (python-dbusmock's, on the private bus tests/support/logind_buses.py
// started) while the stand-in instrument hears the update, and after the run.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "emulator/Emulator.h"
#include "tarn/text/FrameText.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/LogindInhibitors.h"
#include "tools/flash/Flash.h"

// Rows name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using namespace LogindTest;

struct AwakeCase {
    const char* name;
    std::vector<std::string> faults;
    uint32_t osSize = 4096;
    uint16_t osBuild = 222;  // what the drum reports after its restart; the image says 222
    bool restarts = true;    // the drum is told to restart into its new OS
    int status = 0;
};

void PrintTo(const AwakeCase& c, std::ostream* os) { *os << c.name; }

// What logind held when the instrument heard a frame of `kind` for the first time.
class CInhibitorsHeard {
public:
    CInhibitorsHeard(const char* address, std::vector<std::string> kinds) : m_address(address)
    {
        for (auto& kind : kinds)
            m_seen.push_back({std::move(kind), false, {}});
    }

    // On the emulator's thread, before it answers: the tool waits meanwhile.
    void Heard(const std::vector<uint8_t>& frame)
    {
        const std::string line = Tarn::Text::DecodeFrame(frame).line;
        std::lock_guard lock(m_lock);
        for (CSeen& seen : m_seen) {
            if (!seen.heard && (line == seen.kind || line.starts_with(seen.kind + " "))) {
                seen.heard = true;
                seen.held = ListInhibitors(m_address);
            }
        }
    }

    /// Nothing when the instrument never heard `kind`.
    std::optional<std::vector<Inhibitor>> HeldAt(const std::string& kind) const
    {
        std::lock_guard lock(m_lock);
        for (const CSeen& seen : m_seen)
            if (seen.kind == kind && seen.heard)
                return seen.held;
        return std::nullopt;
    }

private:
    struct CSeen {
        std::string kind;
        bool heard;
        std::vector<Inhibitor> held;
    };

    const char* m_address;
    mutable std::mutex m_lock;
    std::vector<CSeen> m_seen;
};

class FlashKeepsAwake : public ::testing::TestWithParam<AwakeCase> {
protected:
    void SetUp() override
    {
        m_address = std::getenv("KETTLOR_LOGIND_BUS");
        if (m_address == nullptr)
            GTEST_SKIP() << "KETTLOR_LOGIND_BUS is not set; logind_buses.py starts the buses";
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address, 1);
        m_dir = fs::temp_directory_path() / ("flash-awake-" + std::to_string(getpid()));
        fs::create_directories(m_dir / "config");
        // Remembered ports of the user's stay out of it.
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    const char* m_address = nullptr;
    fs::path m_dir;
};

TEST_P(FlashKeepsAwake, FromTheUpdatesStartToTheEndOfTheRun)
{
    const AwakeCase& c = GetParam();
    const auto image =
        EngineTest::BuildImage({{0, 300, 222, 0x8000, EngineTest::StandInOs(c.osSize, 300, c.osBuild)}});
    const fs::path imageFile = m_dir / "os.pnc";
    std::ofstream(imageFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    // The version dialogue before the update, the update's first query,
    // its first block, and the restart into the new OS.
    CInhibitorsHeard heard(m_address,
                           {"ctrl CQryVersionSpec", "ctrl CQryVersion", "it CReqXfrData", "ctrl CReqReboot"});
    auto options = EngineTest::EmulatorOptions(4);
    for (const auto& text : c.faults) {
        const auto fault = Emulator::ParseFault(text);
        ASSERT_TRUE(fault) << text;
        options.faults.push_back(*fault);
    }
    options.trace = [&heard](bool incoming, const std::vector<uint8_t>& frame) {
        if (incoming)
            heard.Heard(frame);
    };
    Emulator::CEmulator drum(options);

    std::vector<std::string> args = {"kettlor-flash",    "--in",    "Kettlor Emulator", "--out",
                                     "Kettlor Emulator", "--image", imageFile.string()};
    ConsoleTest::CCapture capture(m_dir);
    const int status = ConsoleTest::RunMain(RunFlash, args);
    capture.Restore();
    std::string said;
    for (const auto& line : capture.Err())
        said += line + "\n";
    EXPECT_EQ(status, c.status) << said;

    // Not for the version dialogue that comes before the update; from before
    // the update sends anything.
    EXPECT_EQ(heard.HeldAt("ctrl CQryVersionSpec"), std::vector<Inhibitor>{});
    EXPECT_EQ(heard.HeldAt("ctrl CQryVersion"), std::vector<Inhibitor>{kOurs});
    EXPECT_EQ(heard.HeldAt("it CReqXfrData"), std::vector<Inhibitor>{kOurs});
    if (c.restarts) {
        EXPECT_EQ(heard.HeldAt("ctrl CReqReboot"), std::vector<Inhibitor>{kOurs});
    }
    EXPECT_TRUE(InhibitorsOnceSettled(m_address, 0).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FlashKeepsAwake,
                         ::testing::Values(AwakeCase{.name = "Completed"},
                                           // A repeated acknowledgement of the last block ends the run.
                                           AwakeCase{.name = "FailedInTheTransfer",
                                                     .faults = {"CAckXfrData@42:duplicate"},
                                                     .osSize = 4158,
                                                     .restarts = false,
                                                     .status = 1},
                                           // The drum restarts into an OS of another build.
                                           AwakeCase{
                                               .name = "FailedAfterTheRestart", .osBuild = 221, .status = 1}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
