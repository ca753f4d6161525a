#pragma once
// Shared pieces of the engine tests: what the window would be told, an
// application object that hears UpdateFinished, images laid out in the
// test, and the tool's side (port, stream, engine) against the emulator.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <wx/app.h>

#include "brisa/midi/Stream.h"
#include "emulator/Emulator.h"
#include "engine/ITProtocol.h"
#include "engine/Port.h"
#include "engine/Progress.h"
#include "engine/Timings.h"
#include "engine/UpdateEngine.h"
#include "engine/UpdateFinished.h"
#include "image/PncFormat.h"
#include "tarn/osimage/OsHeader.h"
#include "tarn/text/FrameText.h"
#include "tests/support/TestLoop.h"

namespace EngineTest {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

/// Everything the window is told, in order: "message:...", "status:...",
/// "version:...", "progress:N", "enable:0|1".
class CProgressLog final : public IProgress {
public:
    void SetProgress(int percent) override { events.push_back("progress:" + std::to_string(percent)); }
    void ShowMessage(const wxString& text) override { events.push_back("message:" + text.ToStdString()); }
    void ShowStatus(const wxString& text) override { events.push_back("status:" + text.ToStdString()); }
    void ShowVersion(const wxString& text) override { events.push_back("version:" + text.ToStdString()); }
    void EnableUpdate(bool enable) override { events.push_back(enable ? "enable:1" : "enable:0"); }

    /// The text the status line shows now (message or status, the later wins).
    std::string StatusLine() const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->rfind("message:", 0) == 0)
                return it->substr(8);
            if (it->rfind("status:", 0) == 0)
                return it->substr(7);
        }
        return {};
    }
    /// The texts alone, in order.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.rfind("message:", 0) == 0 || e.rfind("status:", 0) == 0)
                out.push_back(e);
        }
        return out;
    }
    std::vector<int> ProgressValues() const
    {
        std::vector<int> out;
        for (const auto& e : events) {
            if (e.rfind("progress:", 0) == 0)
                out.push_back(std::stoi(e.substr(9)));
        }
        return out;
    }
    bool Saw(const std::string& event) const
    {
        for (const auto& e : events) {
            if (e == event)
                return true;
        }
        return false;
    }

    std::vector<std::string> events;
};

/// The running application object of the tests; it counts UpdateFinished.
class CTestApp final : public wxAppConsole, public IUpdateFinished {
public:
    bool OnInit() override { return true; }
    int OnRun() override { return 0; }
    void UpdateFinished() override { ++finished; }
    int finished = 0;
};

/// What an engine's run-end listener told, in order.
struct CRunEnds {
    std::vector<CUpdateEngine::CRunEnd> ends;

    /// How often the drum's ports were told failed.
    int PortsFailed() const
    {
        int count = 0;
        for (const auto& end : ends)
            count += end.portsFailed ? 1 : 0;
        return count;
    }
    /// The last run told ended in failure.
    bool Failed() const { return !ends.empty() && !ends.back().finished; }
    /// The text that ended the first run that failed; empty while none did.
    std::string Failure() const
    {
        for (const auto& end : ends)
            if (!end.finished)
                return end.failure.utf8_string();
        return {};
    }
};

/// Hears the ends of the runs of `engine`.
inline std::shared_ptr<CRunEnds> HearEnds(CUpdateEngine& engine)
{
    auto ends = std::make_shared<CRunEnds>();
    engine.SetRunEndListener([ends](const CUpdateEngine::CRunEnd& end) { ends->ends.push_back(end); });
    return ends;
}

/// Installs the test application, then the console loop (once).
inline CTestApp& App()
{
    static CTestApp* app = [] {
        auto* a = new CTestApp;
        wxAppConsole::SetInstance(a);
        TestLoop::Init();
        return a;
    }();
    return *app;
}

struct CSection {
    uint32_t id = 0;
    uint32_t version = 300;
    uint32_t build = 222;
    uint32_t address = 0x8000;
    Bytes bytes;
};

/// A stand-in OS of `size` bytes that boots and reports `version` and `build`.
inline Bytes StandInOs(uint32_t size, uint16_t version, uint16_t build)
{
    Bytes os(size);
    Tarn::OsImage::FillStandInOs(os, version, build);
    return os;
}

/// Bytes that are no OS: a counting pattern.
inline Bytes Pattern(uint32_t size, uint8_t seed)
{
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + seed);
    return b;
}

/// The container: four header entries (unused ones all 0xFFFFFFFF), then
/// the sections' bytes in entry order.
inline Bytes BuildImage(const std::vector<CSection>& sections)
{
    Bytes image;
    for (size_t i = 0; i < Pnc::kEntryCount; ++i) {
        PncSectionEntry entry;
        if (i < sections.size()) {
            const CSection& s = sections[i];
            entry = {s.id, s.version, s.build, s.address, static_cast<uint32_t>(s.bytes.size())};
        }
        const auto bytes = Pnc::EncodeEntry(entry);
        image.insert(image.end(), bytes.begin(), bytes.end());
    }
    for (const CSection& s : sections)
        image.insert(image.end(), s.bytes.begin(), s.bytes.end());
    return image;
}

/// The one-section image the tests install by default: v3.00, build 222.
inline Bytes DefaultImage(uint32_t osSize = 16384)
{
    return BuildImage({{0, 300, 222, 0x8000, StandInOs(osSize, 300, 222)}});
}

/// Short waits for tests; answers come within milliseconds. The display
/// client, and the drum followed after a reboot, wait as long as the engine
/// and the driver. The emulator restarts
/// in 5 ms (EmulatorOptions) and drops what it hears meanwhile; the wait
/// after a reboot request leaves its thread room on a loaded machine.
[[nodiscard]] inline CEngineTimings FastTimings(int replyTimeoutMs = 3000)
{
    return {.replyTimeoutMs = replyTimeoutMs,
            .rebootWaitMs = 100,
            .erasePauseMs = 1,
            .displayTimeoutMs = replyTimeoutMs,
            .drumReturnMs = replyTimeoutMs};
}

/// The emulator as the tests start it: quick reboots.
inline Emulator::COptions EmulatorOptions(int mode = 0)
{
    Emulator::COptions o;
    o.rebootTime = 5ms;
    o.mode = mode;
    return o;
}

/// The time from each return of the drum's ports (Mark) to the next frame
/// of kind `until` that Heard is given: the version query as it arrives at
/// the drum, say, or the drum's answer as it leaves. Marks and frames may
/// come from any thread.
class CReturnStopwatch {
public:
    explicit CReturnStopwatch(std::string until = "ctrl CQryVersion") : m_until(std::move(until)) {}
    void Mark()
    {
        std::lock_guard lock(m_lock);
        m_backAt = std::chrono::steady_clock::now();
    }
    void Heard(const Bytes& frame)
    {
        const std::string line = Tarn::Text::DecodeFrame(frame).line;
        if (line != m_until && line.rfind(m_until + " ", 0) != 0)
            return;
        std::lock_guard lock(m_lock);
        if (m_backAt)
            m_figures.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *m_backAt)
                    .count());
        m_backAt.reset();
    }
    /// Forgets the marks and figures so far.
    void Reset()
    {
        std::lock_guard lock(m_lock);
        m_backAt.reset();
        m_figures.clear();
    }
    /// Milliseconds, one per return that a query followed.
    std::vector<double> Figures()
    {
        std::lock_guard lock(m_lock);
        return m_figures;
    }

private:
    const std::string m_until;
    std::mutex m_lock;
    std::optional<std::chrono::steady_clock::time_point> m_backAt;
    std::vector<double> m_figures;
};

/// The tool's side: application port, stream to "Kettlor Emulator", engine
/// with `timings`.
class CTool {
public:
    explicit CTool(Bytes image, const CEngineTimings& timings = FastTimings()) : m_image(std::move(image))
    {
        App();
        Brisa::MIDI::CMIDISettings ports;
        ports.m_inName = "Kettlor Emulator";
        ports.m_outName = "Kettlor Emulator";
        port.SetStream(new Brisa::MIDI::CStream(ports, &port, -1));
        engine = std::make_unique<CUpdateEngine>(&log, &port, timings);
        ends = HearEnds(*engine);
    }
    ~CTool() { engine.reset(); }

    /// The window's start: the image check, then the version dialogue.
    bool Connect()
    {
        engine->CheckImage(m_image.data(), static_cast<uint32_t>(m_image.size()));
        engine->OnConnect();
        return TestLoop::PumpUntil([&] { return !engine->IsBusy(); }, 10s);
    }

    /// The Update button; pumps until the engine rests or the driver gave up.
    bool Update(std::chrono::milliseconds deadline = 30s)
    {
        if (!engine->StartUpdate(m_image.data(), static_cast<uint32_t>(m_image.size())))
            return false;
        return TestLoop::PumpUntil([&] { return Ended(); }, deadline);
    }

    bool Ended() const
    {
        const CITProtocol* driver = engine->GetDriver();
        return !engine->IsBusy() || (driver && driver->GetState() == CITProtocol::XfrFailed);
    }

    int DriverState() const { return engine->GetDriver() ? engine->GetDriver()->GetState() : -1; }

    CProgressLog log;
    CPort port;
    std::unique_ptr<CUpdateEngine> engine;
    std::shared_ptr<CRunEnds> ends;

private:
    Bytes m_image;
};

}  // namespace EngineTest
