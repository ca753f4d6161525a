// The window's update without the window: the same engine, driver and image
// checks; the status texts as lines, a progress bar on a terminal; the
// drum's ports given, remembered by the window, or found by asking every
// port pair.

#include "tools/flash/Flash.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "brisa/midi/Device.h"
#include "brisa/midi/Settings.h"
#include "brisa/midi/Stream.h"
#include "engine/DrumFinder.h"
#include "engine/ITProtocol.h"
#include "engine/ImageRefusal.h"
#include "engine/TracingPort.h"
#include "engine/UpdateEngine.h"
#include "i18n/Translations.h"
#include "image/ImageResource.h"
#include "image/PncFormat.h"
#include "image/PncImage.h"
#include "platform/file/ReadWholeFile.h"
#include "platform/midi/MidiService.h"
#include "platform/power/Power.h"
#include "report/Report.h"
#include "report/Store.h"
#include "tarn/protocol/ctrl/CtrlMessages.h"
#include "tools/flash/ConsoleProgress.h"
#include "tools/flash/Options.h"
#include "tools/sysex/Midi.h"

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted = true; }

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

// The image to install: the one the program carries, or a file's bytes.
class CImage {
public:
    /// False, with the reason in `error`, when the bytes cannot be had.
    bool Load(const std::string& path, std::string& error)
    {
        if (path.empty()) {
            m_resource = std::make_unique<ImageResource>();
            if (!m_resource->IsOk())
                error = Utf8(wxGetTranslation(wxString::FromUTF8(m_resource->GetError())));
            return m_resource->IsOk();
        }
        try {
            m_file = Platform::File::ReadWholeFile(path, Pnc::kMaxFileSize);
        } catch (const std::exception& e) {
            std::string why = e.what();
            why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
            error = "ERROR: " + why + ".";
            return false;
        }
        return true;
    }

    const uint8_t* Data() const { return m_resource ? m_resource->GetData() : m_file.data(); }
    uint32_t Size() const
    {
        return m_resource ? m_resource->GetSize() : static_cast<uint32_t>(m_file.size());
    }

private:
    std::unique_ptr<ImageResource> m_resource;
    std::vector<uint8_t> m_file;
};

// MIDI in "Kettlor MIDI 1", out "Kettlor MIDI 1": OS v2.00 (mode 0, version 200, build 100)
std::string Describe(const CFoundDrum& drum)
{
    namespace Ctrl = Tarn::Protocol::Ctrl;
    const char* program = drum.mode == Ctrl::kProgramOs       ? "OS"
                          : drum.mode == Ctrl::kProgramUpdate ? "update program"
                                                              : "unknown program";
    return "MIDI in \"" + Utf8(drum.inName) + "\", out \"" + Utf8(drum.outName) + "\": " + program + " " +
           FormatVersion(drum.version, drum.build) + " (mode " + std::to_string(drum.mode) + ", version " +
           std::to_string(drum.version) + ", build " + std::to_string(drum.build) + ")";
}

// A port no device is named: its direction ("input", "output") and name.
struct CMissingPort {
    const char* direction;
    wxString name;
};

// The first of `ports` that the stream would not find, input first.
std::optional<CMissingPort> MissingPort(const Brisa::MIDI::CMIDISettings& ports)
{
    if (Brisa::MIDI::FindMIDIInDevice(ports.m_inName) < 0)
        return CMissingPort{"input", ports.m_inName};
    if (Brisa::MIDI::FindMIDIOutDevice(ports.m_outName) < 0)
        return CMissingPort{"output", ports.m_outName};
    return std::nullopt;
}

class CFlashApp final : public wxAppConsole {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

private:
    bool PrintVersions();
    void SetUpLanguage() const;
    bool PrepareUpdate();
    bool Connect(const Brisa::MIDI::CMIDISettings& ports);
    void ListDrums(const std::vector<CFoundDrum>& found);
    void UseFoundDrum(const std::vector<CFoundDrum>& found);
    void OnRunEnd(const CUpdateEngine::CRunEnd& end);
    void OnInterruptWatch(wxTimerEvent&);
    void Finish(int code);
    /// Ends the tool's run with `text`, as a run the engine ended.
    void Fail(const wxString& text);
    void WriteReport();

    CFlashOptions m_options;
    // The ports of the update, for its report.
    Brisa::MIDI::CMIDISettings m_ports;
    // How the run ended: the exit's last line and the report say it.
    std::optional<CUpdateEngine::CRunEnd> m_end;
    CImage m_image;
    std::unique_ptr<CConsoleProgress> m_progress;
    std::unique_ptr<CPort> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    std::unique_ptr<CDrumFinder> m_finder;
    // A signal handler may only set a flag; this looks at it from the loop.
    wxTimer m_interruptWatch;
    bool m_started = false;
    bool m_done = false;
    int m_exitCode = 1;
};

bool CFlashApp::OnInit()
{
    // Our own options: the toolkit's parser would refuse them.
    if (const auto status = ParseFlashOptions(argc, argv, m_options)) {
        m_exitCode = *status;
        return false;
    }
    Platform::MIDI::AskForPeriod(Brisa::MIDI::kGraphPeriodFrames);
    if (m_options.version)
        return PrintVersions();
    if (m_options.listPorts) {
        for (const auto& line : SysEx::PortLines())
            std::printf("%s\n", line.c_str());
        m_exitCode = 0;
        return false;
    }

    SetUpLanguage();
    // The window's settings store, so that both remember the same ports.
    Brisa::MIDI::CSettingsStore::Identify(*this);
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    m_interruptWatch.Bind(wxEVT_TIMER, &CFlashApp::OnInterruptWatch, this);
    m_interruptWatch.Start(100);

    if (m_options.detect) {
        m_finder = std::make_unique<CDrumFinder>(m_options.wait);
        m_finder->Start([this](const std::vector<CFoundDrum>& found) { ListDrums(found); });
        return true;
    }
    return PrepareUpdate();
}

// The tool's version, then that of the OS it would install, after the
// checks an update makes.
void CFlashApp::SetUpLanguage() const
{
    const std::string& code = m_options.language;
    if (code.empty() || code == "en" || code == "C") {
        I18n::SetUpTranslations(I18n::ELanguage::None);
        return;
    }
    const bool user = code == "auto";
    const wxString used = user ? I18n::SetUpTranslations(I18n::ELanguage::User)
                               : I18n::SetUpTranslations(I18n::ELanguage::Given, wxString::FromUTF8(code));
    if (used.empty() && !user)
        std::fprintf(stderr, "kettlor-flash: no texts in '%s'; they stay English\n", code.c_str());
}

bool CFlashApp::PrintVersions()
{
    PrintFlashVersion();
    std::string error;
    if (!m_image.Load(m_options.image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const PncImage image(m_image.Data(), m_image.Size());
    if (const PncImage::ERefusal refusal = image.Refusal(); refusal != PncImage::ERefusal::None) {
        std::fprintf(stderr, "%s\n", Utf8(ImageRefusalText(refusal)).c_str());
        return false;
    }
    std::printf("OS image %s (%s)\n", FormatVersion(image.GetVersion(0), image.GetBuild(0)).c_str(),
                m_options.image.empty() ? "embedded" : m_options.image.c_str());
    m_exitCode = 0;
    return false;
}

bool CFlashApp::PrepareUpdate()
{
    m_progress = std::make_unique<CConsoleProgress>(stdout, isatty(STDOUT_FILENO) != 0);
    std::string error;
    if (!m_image.Load(m_options.image, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (m_options.trace)
        m_port = std::make_unique<CTracingPort>(stderr);
    else
        m_port = std::make_unique<CPort>();
    m_engine = std::make_unique<CUpdateEngine>(m_progress.get(), m_port.get(), CEngineTimings{});
    m_engine->SetRunEndListener([this](const CUpdateEngine::CRunEnd& end) { OnRunEnd(end); });
    // Before anything is sent, the detection's queries included.
    if (!m_engine->CheckImage(m_image.Data(), m_image.Size()))
        return false;  // the engine has said why
    m_progress->CountTransfer([this] {
        CTransferCount count;
        const CITProtocol* driver = m_engine->GetDriver();
        if (const CTransferPlan* plan = driver ? driver->GetPlan() : nullptr) {
            for (uint32_t i = 0; i < plan->sectionCount && i < CTransferPlan::kMaxSections; ++i) {
                count.sent += plan->sections[i].bytesSent;
                count.total += plan->sections[i].size;
            }
        }
        return count;
    });

    Brisa::MIDI::CMIDISettings ports;
    ports.Load();
    if (!m_options.in.empty() || !m_options.out.empty()) {
        if (!m_options.in.empty())
            ports.m_inName = m_options.in;
        if (!m_options.out.empty())
            ports.m_outName = m_options.out;
        return Connect(ports);
    }
    if (Brisa::MIDI::CMIDISettings::IsStored()) {
        const std::optional<CMissingPort> missing = MissingPort(ports);
        if (!missing)
            return Connect(ports);
        // A name remembered long ago can be gone while the drum is there
        // under another: Windows' MIDI service renamed ports in an update.
        std::printf("The remembered MIDI %s \"%s\" is not there.\n", missing->direction,
                    Utf8(missing->name).c_str());
    }
    std::printf("Looking for the Kettlor on every MIDI port...\n");
    std::fflush(stdout);
    m_finder = std::make_unique<CDrumFinder>(m_options.wait);
    m_finder->Start([this](const std::vector<CFoundDrum>& found) { UseFoundDrum(found); });
    return true;
}

bool CFlashApp::Connect(const Brisa::MIDI::CMIDISettings& ports)
{
    m_ports = ports;
    // A name that is not there would only show as a time-out 20 s later.
    if (const std::optional<CMissingPort> missing = MissingPort(ports)) {
        Fail(wxString::Format(
            "ERROR: No MIDI %s named \"%s\". Give one with --in/--out; --list-ports shows them.",
            missing->direction, missing->name));
        return false;
    }

    m_progress->OnUpdateEnabled([this] {
        if (m_started)
            return;
        m_started = true;
        // As the Update button does, once the version dialogue is over. A
        // refusal changes no state: it would be waited for in vain.
        CallAfter([this] {
            // Until the run ends, however it ends (OnExit).
            Platform::Power::KeepSystemAwake(false);
            if (!m_engine->StartUpdate(m_image.Data(), m_image.Size()))
                Fail(m_progress->LastText());
        });
    });
    m_port->SetStream(new Brisa::MIDI::CStream(ports, m_port.get(), 0));
    CallAfter([this] { m_engine->OnConnect(); });
    return true;
}

void CFlashApp::ListDrums(const std::vector<CFoundDrum>& found)
{
    for (const CFoundDrum& drum : found)
        std::printf("%s\n", Describe(drum).c_str());
    if (found.empty())
        std::fputs("No Kettlor answered on any MIDI port.\n", stderr);
    Finish(found.empty() ? 1 : 0);
}

void CFlashApp::UseFoundDrum(const std::vector<CFoundDrum>& found)
{
    if (found.size() != 1) {
        std::string text;
        if (found.empty()) {
            text = "ERROR: No Kettlor answered on any MIDI port. Connect it and switch it on, or give its "
                   "ports with --in/--out; --list-ports shows them.";
        } else {
            text = "ERROR: " + std::to_string(found.size()) + " Kettlors answered";
            for (size_t i = 0; i < found.size(); ++i)
                text += (i == 0 ? ": " : "; ") + Describe(found[i]);
            text += ". Choose one with --in/--out.";
        }
        Fail(wxString::FromUTF8(text));
        return;
    }
    std::printf("Found the Kettlor on %s\n", Describe(found[0]).c_str());
    std::fflush(stdout);
    Brisa::MIDI::CMIDISettings ports;
    ports.m_inName = found[0].inName;
    ports.m_outName = found[0].outName;
    Connect(ports);
}

void CFlashApp::OnInterruptWatch(wxTimerEvent&)
{
    if (m_done || !g_interrupted)
        return;
    std::signal(SIGINT, SIG_DFL);
    Fail(m_started ? "ERROR: Update interrupted. Run kettlor-flash again to finish it: the drum waits "
                     "in its update program."
                   : "ERROR: Interrupted.");
}

// What ended the run is said, not what followed it; an end without a text
// of its own is told by the last line shown.
void CFlashApp::OnRunEnd(const CUpdateEngine::CRunEnd& end)
{
    if (m_done)
        return;
    m_end = end;
    if (end.finished) {
        Finish(0);
        return;
    }
    if (m_end->failure.empty() && m_progress)
        m_end->failure = m_progress->LastText();
    if (m_progress)
        m_progress->EndBar();
    Finish(1);
}

void CFlashApp::Fail(const wxString& text)
{
    CUpdateEngine::CRunEnd end;
    end.failure = text;
    OnRunEnd(end);
}

void CFlashApp::Finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    m_exitCode = code;
    m_interruptWatch.Stop();
    ExitMainLoop();
}

// A failed update leaves a report in the reports folder, unless nothing
// ever left for the drum, any update one where --report says; a report that
// cannot be written is said and costs nothing else.
void CFlashApp::WriteReport()
{
    if (!m_engine || !m_port || m_options.detect)
        return;
    const bool failed = m_exitCode != 0;
    if (m_options.report.empty() && (!failed || m_port->SentCount() == 0))
        return;
    // A run that ended well, or that the loop's end cut short, is told by
    // the last line shown.
    CUpdateEngine::CRunEnd end = m_end.value_or(CUpdateEngine::CRunEnd{});
    if (end.failure.empty() && m_progress)
        end.failure = m_progress->LastText();
    const std::string text = Report::Format(
        Report::Collect("kettlor-flash", *m_engine, *m_port, m_ports.m_inName, m_ports.m_outName, end));
    const Report::CSaved saved = m_options.report.empty()
                                     ? Report::Save(text)
                                     : Report::SaveAs(text, std::filesystem::path(m_options.report));
    std::fprintf(stderr, "%s\n", Utf8(Report::SavedLine(saved)).c_str());
}

int CFlashApp::OnRun()
{
    wxAppConsole::OnRun();
    return m_exitCode;
}

int CFlashApp::OnExit()
{
    if (m_progress)
        m_progress->EndBar();
    // Said once the loop is over: frames still on their way when the run
    // ended are traced before it, so the text that ended the run is the
    // last line before the report's.
    if (m_end && !m_end->finished && !m_end->failure.empty())
        std::fprintf(stderr, "%s\n", Utf8(m_end->failure).c_str());
    // On the thread that asked: Windows keeps the state per thread.
    if (m_started)
        Platform::Power::KeepSystemAwake(true);
    WriteReport();
    // The search's devices, then engine before port, port (and with it the
    // stream) before the toolkit.
    m_finder.reset();
    m_engine.reset();
    m_port.reset();
    wxAppConsole::OnExit();
    return m_exitCode;
}

}  // namespace

int RunFlash(int argc, char** argv)
{
    auto* app = new CFlashApp;
    wxApp::SetInstance(app);
    wxEntryStart(argc, argv);
    int code = 1;
    if (app->CallOnInit()) {
        code = app->OnRun();
        app->OnExit();
    } else {
        code = app->OnExit();
    }
    wxEntryCleanup();
    return code;
}
