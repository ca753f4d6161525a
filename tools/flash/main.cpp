// kettlor-flash: the window's update without the window. The same engine,
// driver and embedded image; the status texts as lines, a progress bar on a
// terminal.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "brisa/midi/Device.h"
#include "brisa/midi/Settings.h"
#include "brisa/midi/Stream.h"
#include "engine/ITProtocol.h"
#include "engine/TracingPort.h"
#include "engine/UpdateEngine.h"
#include "engine/UpdateFinished.h"
#include "image/ImageResource.h"
#include "tools/flash/ConsoleProgress.h"
#include "tools/sysex/Midi.h"

namespace {

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted = true; }

constexpr const char* kUsage =
    "usage: kettlor-flash [--in NAME --out NAME] [--trace]\n"
    "       kettlor-flash --list-ports\n"
    "\n"
    "Installs the embedded OS image into the drum on the given MIDI ports.\n"
    "  --in NAME      MIDI input the drum sends on (default: the window's choice)\n"
    "  --out NAME     MIDI output to the drum (default: the window's choice)\n"
    "  --list-ports   list the MIDI ports and exit\n"
    "  --trace        write every frame to stderr (-> drum, <- drum)\n"
    "  --help         this text\n"
    "Exit status 0 only after \"Update completed successfully.\".\n";

struct COptions {
    wxString in;
    wxString out;
    bool listPorts = false;
    bool trace = false;
    bool help = false;
};

// Empty on success, else what is wrong.
std::string ParseArgs(int argc, char** argv, COptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](wxString& into) {
            if (i + 1 >= argc)
                return false;
            into = wxString::FromUTF8(argv[++i]);
            return true;
        };
        if (a == "--in") {
            if (!value(o.in))
                return "--in needs a port name";
        } else if (a == "--out") {
            if (!value(o.out))
                return "--out needs a port name";
        } else if (a == "--list-ports") {
            o.listPorts = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else {
            return "unknown option " + a;
        }
    }
    return {};
}

class CFlashApp final : public wxAppConsole, public IUpdateFinished {
public:
    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void UpdateFinished() override { Finish(0); }

private:
    void OnTick(wxTimerEvent&);
    void Finish(int code);
    void Fail(const wxString& text);

    COptions m_options;
    std::unique_ptr<CConsoleProgress> m_progress;
    std::unique_ptr<ImageResource> m_image;
    std::unique_ptr<CPort> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
    wxTimer m_tick;
    bool m_connected = false;
    bool m_started = false;
    bool m_done = false;
    int m_exitCode = 1;
};

bool CFlashApp::OnInit()
{
    // Our own options: the toolkit's parser would refuse them.
    if (const auto error = ParseArgs(argc, argv, m_options); !error.empty()) {
        std::fprintf(stderr, "kettlor-flash: %s\n\n%s", error.c_str(), kUsage);
        m_exitCode = 2;
        return false;
    }
    if (m_options.help) {
        std::fputs(kUsage, stdout);
        m_exitCode = 0;
        return false;
    }
    if (m_options.listPorts) {
        for (const auto& line : SysEx::PortLines())
            std::printf("%s\n", line.c_str());
        m_exitCode = 0;
        return false;
    }

    // The window's settings store, so that both remember the same ports.
    Brisa::MIDI::CSettingsStore::Identify(*this);
    Brisa::MIDI::CMIDISettings ports;
    ports.Load();
    if (!m_options.in.empty())
        ports.m_inName = m_options.in;
    if (!m_options.out.empty())
        ports.m_outName = m_options.out;

    m_progress = std::make_unique<CConsoleProgress>(stdout, isatty(STDOUT_FILENO) != 0);
    m_image = std::make_unique<ImageResource>();
    if (!m_image->IsOk()) {
        std::fprintf(stderr, "%s\n", m_image->GetError().c_str());
        return false;
    }
    if (m_options.trace)
        m_port = std::make_unique<CTracingPort>(stderr);
    else
        m_port = std::make_unique<CPort>();
    m_engine = std::make_unique<CUpdateEngine>(m_progress.get(), m_port.get(), CEngineTimings{});
    if (!m_engine->CheckImage(m_image->GetData(), m_image->GetSize()))
        return false;  // the engine has said why

    // A name that is not there would only show as a time-out 20 s later.
    for (const auto& [name, find, what] :
         {std::tuple{ports.m_inName, &Brisa::MIDI::FindMIDIInDevice, "input"},
          std::tuple{ports.m_outName, &Brisa::MIDI::FindMIDIOutDevice, "output"}}) {
        if (find(name) < 0) {
            std::fprintf(
                stderr,
                "ERROR: No MIDI %s named \"%s\". Give one with --in/--out; --list-ports shows them.\n", what,
                static_cast<const char*>(name.utf8_str()));
            return false;
        }
    }

    m_progress->OnUpdateEnabled([this] {
        if (m_started)
            return;
        m_started = true;
        // As the Update button does, once the version dialogue is over.
        CallAfter([this] { m_engine->StartUpdate(m_image->GetData(), m_image->GetSize()); });
    });
    m_port->SetStream(new Brisa::MIDI::CStream(ports, m_port.get(), 0));

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    m_tick.Bind(wxEVT_TIMER, &CFlashApp::OnTick, this);
    m_tick.Start(100);
    CallAfter([this] {
        m_connected = true;
        m_engine->OnConnect();
    });
    return true;
}

void CFlashApp::OnTick(wxTimerEvent&)
{
    if (m_done)
        return;
    if (g_interrupted) {
        std::signal(SIGINT, SIG_DFL);
        Fail(m_started ? "ERROR: Update interrupted. Run kettlor-flash again to finish it: the drum waits "
                         "in its update program."
                       : "ERROR: Interrupted.");
        return;
    }
    // Engine and driver stop without a callback; the last text says why.
    const CITProtocol* driver = m_engine->GetDriver();
    if ((m_connected && m_engine->GetState() == CUpdateEngine::Stopped) ||
        (driver && driver->GetState() == CITProtocol::XfrFailed))
        Fail(m_progress->LastText());
}

void CFlashApp::Fail(const wxString& text)
{
    m_progress->EndBar();
    std::fprintf(stderr, "%s\n", static_cast<const char*>(text.utf8_str()));
    Finish(1);
}

void CFlashApp::Finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    m_exitCode = code;
    m_tick.Stop();
    ExitMainLoop();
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
    // Engine before port, port (and with it the stream) before the toolkit.
    m_engine.reset();
    m_port.reset();
    wxAppConsole::OnExit();
    return m_exitCode;
}

}  // namespace

int main(int argc, char** argv)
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
