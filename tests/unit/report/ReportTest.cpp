// The report of a run: the frames it keeps read back to their bytes, the
// store keeps the newest reports only, and a folder that cannot be had costs
// the report and nothing else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "brisa/midi/Device.h"
#include "brisa/midi/Stream.h"
#include "engine/FrameRing.h"
#include "engine/Port.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "report/Report.h"
#include "report/Store.h"
#include "tarn/text/FrameLog.h"
#include "tarn/text/FrameText.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/TestLoop.h"

namespace {

namespace fs = std::filesystem;

// A frame the analyzer decodes, and bytes that are no frame of ours at all.
const std::vector<uint8_t> kQuery = {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7};
const std::vector<uint8_t> kJunk = {0xF0, 0x01, 0x02, 0xF7};

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Reports(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("report-test-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

using Tarn::Text::EPassage;

TEST(FrameLog, LinesReadBackToTheirBytesTimeAndPassage)
{
    const struct {
        std::vector<uint8_t> bytes;
        EPassage passage;
        const char* words;
    } cases[] = {
        {kQuery, EPassage::Sent, " ms -> drum ["},
        {kJunk, EPassage::Received, " ms <- drum ["},
        {kQuery, EPassage::Refused, " ms -> drum refused ["},
        {kQuery, EPassage::NotSent, " ms -> drum not sent ["},
    };
    for (const auto& c : cases) {
        const std::string line =
            Tarn::Text::FormatLoggedFrame(1234, c.passage, c.bytes.data(), c.bytes.size());
        EXPECT_TRUE(line.starts_with(std::string("1234") + c.words)) << line;
        // The text part is the analyzer's own line.
        EXPECT_TRUE(line.ends_with(Tarn::Text::DecodeFrame(c.bytes).line)) << line;
        const auto frame = Tarn::Text::ParseLoggedFrame("  " + line);
        ASSERT_TRUE(frame) << line;
        EXPECT_EQ(frame->ms, 1234u);
        EXPECT_EQ(frame->passage, c.passage);
        EXPECT_EQ(frame->toDrum, c.passage != EPassage::Received);
        EXPECT_EQ(frame->bytes, c.bytes);
    }
    for (const char* other :
         {"", "Result: failed", "12 ms -> drum", "12 ms -> drum [F0 7", "x ms <- drum [F0] a",
          "12 ms => drum [F0 F7] x", "0x10 ms -> drum [F0 F7] x", "12 ms -> drum lost [F0 F7] x"})
        EXPECT_FALSE(Tarn::Text::ParseLoggedFrame(other)) << other;
}

TEST(FrameRing, KeepsTheNewestFramesOldestFirst)
{
    CFrameRing ring(3);
    EXPECT_TRUE(ring.Lines().empty());
    for (uint8_t i = 0; i < 5; ++i) {
        std::vector<uint8_t> bytes = kJunk;
        bytes[1] = i;
        ring.Add(i % 2 == 0 ? EPassage::Sent : EPassage::Received, bytes.data(), bytes.size());
    }
    EXPECT_EQ(ring.Count(), 5u);
    const auto lines = ring.Lines();
    ASSERT_EQ(lines.size(), 3u);
    for (uint8_t i = 0; i < 3; ++i) {
        const auto frame = Tarn::Text::ParseLoggedFrame(lines[i]);
        ASSERT_TRUE(frame) << lines[i];
        EXPECT_EQ(frame->bytes[1], i + 2);
        EXPECT_EQ(frame->toDrum, (i + 2) % 2 == 0);
    }
}

// A frame the MIDI system refused after it was handed on is no longer
// counted as sent, and its line says so; the same bytes sent before stay
// sent.
TEST(FrameRing, ARefusedFrameIsNotLoggedAsSent)
{
    CFrameRing ring;
    ring.Add(EPassage::Sent, kQuery.data(), kQuery.size());
    ring.Add(EPassage::Received, kJunk.data(), kJunk.size());
    ring.Add(EPassage::Sent, kQuery.data(), kQuery.size());
    ring.Add(EPassage::NotSent, kQuery.data(), kQuery.size());
    EXPECT_EQ(ring.Sent(), 2u);
    ring.MarkRefused(kQuery.data(), kQuery.size());
    ring.MarkRefused(kJunk.data(), kJunk.size());  // never sent: nothing to mark
    EXPECT_EQ(ring.Sent(), 1u);
    std::vector<EPassage> passages;
    for (const std::string& line : ring.Lines())
        passages.push_back(Tarn::Text::ParseLoggedFrame(line)->passage);
    EXPECT_EQ(passages, (std::vector<EPassage>{EPassage::Sent, EPassage::Received, EPassage::Refused,
                                               EPassage::NotSent}));
}

TEST(ReportText, SaysWhatRanHowItEndedAndTheFrames)
{
    Report::CReport r;
    r.program = "kettlor-flash 0.1.0";
    r.inName = "Kettlor MIDI 1";
    r.failed = true;
    r.ended = "ERROR: Timeout: No reply from drum. Please try again.";
    r.frameCount = 600;
    r.outName = "Kettlor Update 1";
    r.chosenOut = "Kettlor MIDI 1";
    r.frames = {Tarn::Text::FormatLoggedFrame(7, EPassage::Sent, kQuery.data(), kQuery.size())};
    const std::string text = Report::Format(r);
    for (const std::string& line : std::vector<std::string>{
             "Program: kettlor-flash 0.1.0\n", "MIDI in: \"Kettlor MIDI 1\"\n",
             "MIDI out: \"Kettlor Update 1\" (chosen: \"Kettlor MIDI 1\")\n", "Result: failed\n",
             "Ended with: " + r.ended + "\n", "the last 1 of 600", r.frames[0] + "\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// The drum came back under other names and the stream on them was let go
// at the end: the report names those, beside the ones chosen.
TEST(ReportPorts, NamesThePortsInUseAfterTheDrumCameBackUnderOthers)
{
    TestLoop::Init();
    CPort port;
    const auto open = [](const char* name) {
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = ports.m_outName = name;
        return std::make_unique<Brisa::MIDI::CStream>(ports, nullptr, -1);
    };
    EXPECT_TRUE(port.ReattachDrum(open("No Such Kettlor")));
    EXPECT_TRUE(port.ReattachDrum(open("No Such Kettlor Updater")));
    EXPECT_TRUE(port.ReattachDrum(nullptr));
    EXPECT_EQ(port.GetInUseIn(), "No Such Kettlor Updater");
    EXPECT_EQ(port.GetInUseOut(), "No Such Kettlor Updater");
    // Nothing had an output: nothing left for the drum.
    EXPECT_EQ(port.SentCount(), 0u);
}

// A failure of the drum's MIDI devices ends the run: the report keeps its
// kind, the MIDI system's code and its words beside the text the user read,
// which says the words a system gave of its own.
TEST(ReportCause, EachKindOfMidiFailureReachesTheReportWithTheSystemsWords)
{
    using namespace std::chrono_literals;
    namespace V = Platform::MIDI::Virtual;
    using EKind = Brisa::Port::CFailure::EKind;
    EngineTest::App();
    const char* const kSaid = "ALSA: snd_seq_event_output failed (-11)";
    // The codes are winmm's: on Windows winmm words them, and the text says
    // its words.
    char inUseWords[256] = {};
    Platform::MIDI::OutGetErrorText(Platform::MIDI::kAllocated, inUseWords, sizeof inUseWords);
    const char* const kInUseWords = inUseWords;
#ifdef _WIN32
    constexpr bool kWinMM = true;
#else
    constexpr bool kWinMM = false;
#endif
    const struct {
        EKind kind;
        const char* line;   // the report's, up to the code
        const char* words;  // after the code
        bool inText;        // the system's own words, also in the user's text
    } rows[] = {
        {EKind::Refused, "MIDI failure: refused; \"Cause\"; code 0x2", kSaid, true},
        {EKind::InUse, "MIDI failure: in use; \"Cause\"; code 0x4: ", kInUseWords, kWinMM},
        {EKind::Gone, "MIDI failure: gone; \"Cause\"; code 0x10001: ", "The MIDI device has gone away.",
         false},
        {EKind::Loop, "MIDI failure: loop; \"Cause\"\n", "", false},
    };
    for (const auto& row : rows) {
        Brisa::Port::CFailure named;
        named.kind = row.kind;
        SCOPED_TRACE(named.KindName());
        std::unique_ptr<V::CSource> in;
        std::unique_ptr<V::COutput> out;
        if (row.kind == EKind::Loop) {
            out = V::CreateEcho("Cause");
        } else {
            in = V::CreateInput("Cause");
            out = V::CreateOutput("Cause", [](const uint8_t*, size_t) {});
        }
        if (row.kind == EKind::Refused)
            out->RefuseNextSaying(kSaid);
        // Another program holds the input.
        auto held = row.kind == EKind::InUse ? Brisa::MIDI::OpenMIDIIn("Cause", nullptr) : nullptr;

        CPort port;
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = ports.m_outName = "Cause";
        port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
        EngineTest::CProgressLog log;
        CEngineTimings timings = EngineTest::FastTimings(60000);
        timings.loopAnswerMs = 100;
        CUpdateEngine engine(&log, &port, timings);
        const auto ends = EngineTest::HearEnds(engine);
        engine.OnConnect();
        if (row.kind == EKind::Gone) {
            TestLoop::PumpFor(50ms);
            in.reset();
        }
        ASSERT_TRUE(TestLoop::PumpUntil([&] { return !ends->ends.empty(); }, 5s)) << log.StatusLine();

        const CUpdateEngine::CRunEnd& end = ends->ends.front();
        ASSERT_TRUE(end.cause);
        EXPECT_EQ(end.cause->kind, row.kind);
        EXPECT_EQ(end.failure, log.StatusLine());
        EXPECT_EQ(end.failure.Contains(row.words) && *row.words, row.inText) << end.failure;
        const std::string report =
            Report::Format(Report::Collect("test", engine, port, "Cause", "Cause", end));
        const size_t at = report.find(row.line);
        ASSERT_NE(at, std::string::npos) << report;
        EXPECT_NE(report.find(std::string(row.words) + "\n", at), std::string::npos) << report;
        EXPECT_NE(report.find("Ended with: " + end.failure.utf8_string() + "\n"), std::string::npos)
            << report;
        port.SetStream(nullptr);
    }
}

TEST_F(ReportTest, TheStoreKeepsTheNewestTwenty)
{
    const fs::path folder = m_dir / "state" / "reports";
    fs::create_directories(folder);
    std::ofstream(folder / "notes.txt") << "the user's own";
    for (int i = 0; i < 25; ++i) {
        const Report::CSaved saved = Report::Save("report " + std::to_string(i) + "\n", folder);
        ASSERT_TRUE(saved.ok) << saved.error;
        EXPECT_EQ(Read(saved.path), "report " + std::to_string(i) + "\n");
    }
    const auto names = Reports(folder);
    ASSERT_EQ(names.size(), Report::kKept + 1) << "the newest 20 and the file that is no report";
    std::vector<std::string> texts;
    for (const auto& name : names) {
        if (name != "notes.txt")
            texts.push_back(Read(folder / name));
    }
    for (int i = 5; i < 25; ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i - 5)], "report " + std::to_string(i) + "\n");
}

// The order of the reports is their number, not the clock: reports named
// by a later time (a clock set back since, or the names from before
// numbers) never outrank the newest one.
TEST_F(ReportTest, TheNewestIsTheHighestNumberWhateverTheClockSaid)
{
    const fs::path folder = m_dir / "reports";
    fs::create_directories(folder);
    // Before numbers, named by their time; and numbered ones from a clock
    // that ran ahead.
    std::ofstream(folder / "report-20991231T235959.999Z.txt") << "old style, late clock";
    std::ofstream(folder / "report-20201231T235959.999Z.txt") << "old style";
    for (int n = 1; n <= 19; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "report-%06d-20991231T2359%02dZ.txt", n, n);
        std::ofstream(folder / name) << "numbered " << n;
    }
    const Report::CSaved saved = Report::Save("the newest\n", folder);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_TRUE(saved.path.filename().string().starts_with("report-000020-")) << saved.path;
    const auto names = Reports(folder);
    ASSERT_EQ(names.size(), Report::kKept);
    // Both old-style ones went first, the one with the late clock too.
    EXPECT_TRUE(names.front().starts_with("report-000001-")) << names.front();
    EXPECT_EQ(Read(saved.path), "the newest\n");

    // A folder past 999999 keeps counting, and ordering, by number.
    std::ofstream(folder / "report-999999-20200101T000000Z.txt") << "many";
    const Report::CSaved next = Report::Save("after many\n", folder);
    ASSERT_TRUE(next.ok) << next.error;
    EXPECT_TRUE(next.path.filename().string().starts_with("report-1000000-")) << next.path;
    EXPECT_TRUE(fs::exists(next.path));
    EXPECT_TRUE(fs::exists(folder / "report-999999-20200101T000000Z.txt"));
    const auto after = Reports(folder);
    ASSERT_EQ(after.size(), Report::kKept);
    EXPECT_TRUE(after.front().starts_with("report-000003-")) << after.front();
}

TEST_F(ReportTest, AFolderThatCannotBeHadCostsTheReportOnly)
{
    // Run as root here: a plain file where the folder should be.
    std::ofstream(m_dir / "blocked") << "in the way";
    const Report::CSaved saved = Report::Save("report\n", m_dir / "blocked" / "reports");
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find((m_dir / "blocked").string()), std::string::npos) << saved.error;
    const wxString line = Report::SavedLine(saved);
    EXPECT_TRUE(line.StartsWith("ERROR: No report could be saved (")) << line;
    EXPECT_EQ(line.Find('\n'), wxNOT_FOUND) << line;
    EXPECT_EQ(Read(m_dir / "blocked"), "in the way");

    const Report::CSaved named = Report::SaveAs("report\n", m_dir / "blocked" / "report.txt");
    EXPECT_FALSE(named.ok);
    EXPECT_TRUE(Report::SavedLine(named).StartsWith("ERROR: ")) << Report::SavedLine(named);
}

TEST_F(ReportTest, SavedLineSaysWhere)
{
    const Report::CSaved saved = Report::Save("report\n", m_dir);
    ASSERT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Report::SavedLine(saved), "A report was saved to " + wxString(saved.path.string()) + ".");
}

#ifndef _WIN32
TEST_F(ReportTest, TheFolderFollowsTheXdgStateHome)
{
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    setenv("HOME", m_dir.c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir / "xdg").c_str(), 1);
    EXPECT_EQ(Report::Folder(), m_dir / "xdg" / "kettlor-os-update" / "reports");
    // A relative one is to be ignored, as an unset one.
    for (const char* state : {"relative/state", ""}) {
        setenv("XDG_STATE_HOME", state, 1);
        EXPECT_EQ(Report::Folder(), m_dir / ".local" / "state" / "kettlor-os-update" / "reports");
    }
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Report::Folder(), m_dir / ".local" / "state" / "kettlor-os-update" / "reports");
    setenv("HOME", home.c_str(), 1);
}
#endif

}  // namespace
