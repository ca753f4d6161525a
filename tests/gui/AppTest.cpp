// The tool as the drummer sees it: the real application object, window and
// port dialog, the engine, and the stand-in instrument on the virtual bus.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/xrc/xmlres.h>

#include "GuiTest.h"
#include "Layout.h"
#include "app/AppResources.h"
#include "app/DlgMIDI.h"
#include "app/ImageTransferApp.h"
#include "app/ImageTransferFrame.h"
#include "brisa/midi/Device.h"
#include "emulator/Emulator.h"
#include "engine/Timings.h"
#include "engine/UpdateEngine.h"
#include "platform/midi/VirtualBus.h"
#include "platform/resource/Resource.h"
#include "tarn/text/FrameLog.h"
#include "tarn/text/FrameText.h"
#include "tests/support/MidiTestSupport.h"

namespace GuiTest {
// The product's reply time-outs; the reboot and erase waits shortened.
wxApp* MakeApp()
{
    // Only these three waits are shortened; every other field keeps the default that
    // CEngineTimings gives, so the reply time-outs stay as the product has them. The 300 ms reboot
    // wait is still longer than the 100 ms reboot time that SetUp gives the emulator, so the tool
    // does not look for the drum before it has restarted.
    CEngineTimings fast;
    fast.rebootWaitMs = 300;
    fast.erasePauseMs = 1;
    fast.drumReturnMs = 2000;
    return new CImageTransferApp(fast);
}
}  // namespace GuiTest

namespace {

using namespace GuiTest;
using Resource = Platform::Resource::CScopedOverride;

// The name under which the emulator's ports appear in both lists of the port dialog. Tests store
// it as the remembered input and output and compare it with what the dialog selected and what OK
// stored.
constexpr const char* kEmulator = "Kettlor Emulator";

// Each test begins with an empty configuration, a drained log, its own state folder and a freshly
// built emulator. TearDown then requires that no log lines are left untaken and that the dialog
// driver counted nothing unexpected.
class AppTest : public testing::Test {
protected:
    void SetUp() override
    {
        CImageTransferApp::PrepareEnvironment();
        // Get(true) creates the configuration object if there is none yet. DeleteAll removes
        // whatever an earlier test stored, such as remembered port names, so every test starts
        // with nothing remembered unless it writes something itself.
        wxConfigBase::Get(true)->DeleteAll();
        // Drains what is already logged, so the empty-log check in TearDown covers only this
        // test's own lines.
        TakeLog();
        // Reports of failed runs go to a folder of the test's.
        m_state =
            std::filesystem::temp_directory_path() / ("gui-app-state-" + std::to_string(wxGetProcessId()));
        // The folder name carries the process id, so separate test processes never share a folder.
        // remove_all on a path that does not exist just returns zero, so the first run needs no
        // check.
        std::filesystem::remove_all(m_state);
#ifdef _WIN32
        // Windows takes per-user state from LOCALAPPDATA and the other platforms from
        // XDG_STATE_HOME. The expected report folders in the loop-back test are built under
        // m_state to match each branch.
        wxSetEnv("LOCALAPPDATA", m_state.wstring());
#else
        wxSetEnv("XDG_STATE_HOME", m_state.string());
#endif

        Emulator::COptions options;
        // Kept below the app's 300 ms reboot wait from MakeApp.
        options.rebootTime = std::chrono::milliseconds(100);
        // Built with the default options, unlike the cabled test, which sets attachToBus to false
        // and connects its own ports.
        m_emulator = std::make_unique<Emulator::CEmulator>(options);
    }

    void TearDown() override
    {
        // A test may already have destroyed the frame, in which case Frame() is null here.
        // wxWidgets destroys top-level windows later, from the event loop, so the loop is pumped
        // until the application no longer reports a frame, for up to 2 s.
        if (CImageTransferFrame* frame = Frame()) {
            frame->Destroy();
            PumpUntil([this] { return Frame() == nullptr; }, 2s);
        }
        // TakeLog empties the log as it reads it, so any line that a test did not take and check
        // itself fails the test here.
        EXPECT_EQ(TakeLog(), std::vector<std::string>{});
        EXPECT_EQ(m_driver.Unexpected(), 0);
        // Removes the reports that the run wrote, along with the environment folder set up in
        // SetUp.
        std::filesystem::remove_all(m_state);
    }

    // The static_cast holds only because MakeApp always creates a CImageTransferApp.
    static CImageTransferApp* App() { return static_cast<CImageTransferApp*>(wxTheApp); }
    static CImageTransferFrame* Frame() { return App()->GetFrame(); }

    /// The application's start-up, as the toolkit runs it.
    CImageTransferFrame* Start()
    {
        // Taken before OnInit, so the delays checked against the first dialog are measured from
        // the start of start-up.
        m_started = std::chrono::steady_clock::now();
        // OnInit is called directly, not from the toolkit's entry point, so it returns as soon as
        // start-up has queued its work. Dialogs and connection follow only while the test pumps
        // events.
        EXPECT_TRUE(App()->OnInit());
        return Frame();
    }

    template <class T>
    static T* Control(const char* name)
    {
        // wxDynamicCast gives null both for a null window and for a window of another class, so a
        // missing name or a wrong type yields null. Status, Version, Button and Progress
        // dereference that result without a check, so they need a frame that holds those controls.
        return Frame() ? wxDynamicCast(Frame()->FindWindow(XRCID(name)), T) : nullptr;
    }
    static wxString Status() { return Control<wxStaticText>("ID_STATIC_TEXT")->GetLabel(); }
    static wxString Version() { return Control<wxStaticText>("ID_OS_STATIC_TEXT")->GetLabel(); }
    static wxButton* Button() { return Control<wxButton>("ID_UPDATE_BUTTON"); }
    static int Progress() { return Control<wxGauge>("ID_PROGRESS_BAR")->GetValue(); }

    // FindString returns wxNOT_FOUND for a name that is not listed. The ASSERT returns only from
    // Choose, so a dialog of another kind is left unanswered and the calling test goes on.
    static void Choose(wxDialog* d, const wxString& in, const wxString& out)
    {
        auto* ports = dynamic_cast<CDlgMIDI*>(d);
        ASSERT_NE(ports, nullptr);
        ports->GetInputList()->SetSelection(ports->GetInputList()->FindString(in));
        ports->GetOutputList()->SetSelection(ports->GetOutputList()->FindString(out));
        Press(d, wxID_OK);
    }

    static bool Connected()
    {
        // The status text that appears once the drum has answered with its version, which the
        // emulator reports as v2.00. A disabled button means the connection is not finished yet.
        return Frame() && Status() == "Your current OS is v2.00." && Button()->IsEnabled();
    }

    /// The user's language as a session names it; the locale itself is
    /// not generated on the test machine, nor need it be.
    static void UserLanguage(const char* lang)
    {
        // For messages, LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are
        // cleared to make LANG alone decide the language.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            wxUnsetEnv(name);
        wxSetEnv("LANG", lang);
    }

    /// The labels of the port dialog: title, the two column heads, the two buttons.
    static std::vector<wxString> DialogTexts(wxDialog* d)
    {
        // The order is the title, the static texts in child order, then OK and Cancel. Tests
        // compare the whole vector, so a change in that order fails them.
        std::vector<wxString> texts{d->GetTitle()};
        for (wxWindow* child : d->GetChildren()) {
            if (auto* label = wxDynamicCast(child, wxStaticText))
                texts.push_back(label->GetLabel());
        }
        texts.push_back(d->FindWindow(wxID_OK)->GetLabel());
        texts.push_back(d->FindWindow(wxID_CANCEL)->GetLabel());
        return texts;
    }
    // Builds the string from UTF-8 whatever the build's narrow encoding, for the German texts with
    // umlauts.
    static wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

    /// Start-up with the emulator's ports stored, OK in the dialog, and the
    /// version dialogue through.
    void StartConnected()
    {
        // With both names stored, the dialog preselects them and OK connects at once; OK also
        // writes the choice back.
        wxConfigBase::Get()->Write("/MIDI/In/Name", kEmulator);
        wxConfigBase::Get()->Write("/MIDI/Out/Name", kEmulator);
        m_driver.Then([](wxDialog* d) { Press(d, wxID_OK); });
        Start();
        // A failed ASSERT inside this helper returns only from StartConnected. The calling test
        // then goes on with a frame that is not connected.
        ASSERT_TRUE(PumpUntil(&Connected)) << Status();
    }

    // Presses the button through its XRC id on the frame, the way a click reaches the frame's
    // handler.
    void ClickUpdate() { Press(Frame(), XRCID("ID_UPDATE_BUTTON")); }

    CDialogDriver m_driver;
    std::unique_ptr<Emulator::CEmulator> m_emulator;
    std::chrono::steady_clock::time_point m_started;
    std::filesystem::path m_state;
};

// Two handlers are queued in order: the first dialog is inspected and cancelled, the second
// chooses the emulator. The counts and times checked later follow from that order.
TEST_F(AppTest, StartsWithTheImageVersionAndAsksForPortsUntilChosen)
{
    struct Seen {
        wxString title, firstIn, firstOut, selectedIn, selectedOut;
        bool hasEmulator = false;
        bool frameShown = false;
    } first;
    // The values are recorded inside the handler because the dialog and its lists exist only while
    // the dialog is shown.
    m_driver.Then([&](wxDialog* d) {
        auto* ports = dynamic_cast<CDlgMIDI*>(d);
        ASSERT_NE(ports, nullptr);
        first.title = d->GetTitle();
        first.firstIn = ports->GetInputList()->GetString(0);
        first.firstOut = ports->GetOutputList()->GetString(0);
        first.hasEmulator = ports->GetInputList()->FindString(kEmulator) != wxNOT_FOUND &&
                            ports->GetOutputList()->FindString(kEmulator) != wxNOT_FOUND;
        first.selectedIn = ports->GetInputList()->GetStringSelection();
        first.selectedOut = ports->GetOutputList()->GetStringSelection();
        first.frameShown = Frame()->IsShown();
        Screenshot(d, "port-dialog");
        Press(d, wxID_CANCEL);
    });
    m_driver.Then([](wxDialog* d) { Choose(d, kEmulator, kEmulator); });

    // Start returns before any dialog has come, as Shown() == 0 below confirms. The window is
    // checked here in its not-yet-connected state.
    CImageTransferFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(frame->GetTitle(), "Kettlor OS Update");
    EXPECT_EQ(Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT")->GetLabel(), "b8");
    const wxFont font = Control<wxStaticText>("ID_OS_STATIC_TEXT")->GetFont();
    EXPECT_EQ(font.GetPointSize(), 11);
    EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_SWISS);
    EXPECT_EQ(Version(), "v3.00");
    EXPECT_EQ(Status(), "Please select the Kettlor MIDI-ports.");
    EXPECT_EQ(Button()->GetLabel(), "Update");
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_EQ(Progress(), 0);
    EXPECT_TRUE(frame->GetIcons().GetIconCount() >= 6);
    EXPECT_EQ(m_driver.Shown(), 0);
    Screenshot(frame, "main-start");

    // 20 s leaves room for the first dialog's delay, the five seconds after the cancel and the
    // version exchange.
    ASSERT_TRUE(PumpUntil(&Connected, 20s)) << Status();
    ASSERT_EQ(m_driver.Shown(), 2);
    EXPECT_EQ(first.title, "MIDI Interfaces");
    EXPECT_EQ(first.firstIn, "<Disabled>");
    EXPECT_EQ(first.firstOut, "<Disabled>");
    EXPECT_TRUE(first.hasEmulator);
    // Nothing remembered: the pair on which the drum answered.
    EXPECT_EQ(first.selectedIn, kEmulator);
    EXPECT_EQ(first.selectedOut, kEmulator);
    EXPECT_TRUE(first.frameShown);
    // Half a second after the window, then five seconds after the cancel.
    EXPECT_GE(m_driver.ShownAt()[0] - m_started, 500ms);
    EXPECT_GE(m_driver.ShownAt()[1] - m_driver.ShownAt()[0], 5000ms);
    EXPECT_EQ(wxConfigBase::Get()->Read("/MIDI/In/Name", ""), kEmulator);
    EXPECT_EQ(wxConfigBase::Get()->Read("/MIDI/Out/Name", ""), kEmulator);
    EXPECT_EQ(Version(), "v3.00");

    // Connected: the dialog does not come back, not even after a retry's time.
    PumpPast(std::chrono::milliseconds(CImageTransferFrame::kRetryConnectMs + 50));
    EXPECT_EQ(m_driver.Shown(), 2);

    // Closing while idle needs no confirmation.
    Frame()->Close();
    // The frame goes away without any question, since the count of shown dialogs stays at 2.
    EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }, 2s));
    EXPECT_EQ(m_driver.Shown(), 2);
}

// Neither stored spelling matches the listed name exactly, yet both lists preselect the emulator.
// After OK the configuration holds the name as the list spells it, not as it was stored.
TEST_F(AppTest, StoredPortsInOtherLetterCaseArePreselectedAndStoredAsListed)
{
    wxConfigBase::Get()->Write("/MIDI/In/Name", "KETTLOR EMULATOR");
    wxConfigBase::Get()->Write("/MIDI/Out/Name", "kettlor emulator");
    wxString in, out;
    m_driver.Then([&](wxDialog* d) {
        auto* ports = dynamic_cast<CDlgMIDI*>(d);
        in = ports->GetInputList()->GetStringSelection();
        out = ports->GetOutputList()->GetStringSelection();
        Press(d, wxID_OK);
    });
    Start();
    ASSERT_TRUE(PumpUntil(&Connected)) << Status();
    EXPECT_EQ(in, kEmulator);
    EXPECT_EQ(out, kEmulator);
    EXPECT_EQ(wxConfigBase::Get()->Read("/MIDI/In/Name", ""), kEmulator);
    EXPECT_EQ(wxConfigBase::Get()->Read("/MIDI/Out/Name", ""), kEmulator);
}

TEST_F(AppTest, WithNothingRememberedTheDialogOffersThePairOnWhichOneDrumAnswered)
{
    // searched tells whether the tool sent exactly one version query to the emulator before
    // showing the dialog (true) or none (false).
    struct Case {
        const char* what;
        const char* stored;  // both names; null for none
        bool secondDrum;
        const char* expect;  // selected in both lists
        bool searched;
    };
    const Case cases[] = {
        {"nothing remembered", nullptr, false, kEmulator, true},
        {"remembered ports that are gone give way to the drum found", "Gone", false, kEmulator, true},
        {"remembered ports win, in another letter case", "KETTLOR emulator", false, kEmulator, false},
        {"two drums: the user chooses", nullptr, true, "", true},
    };
    // Each case clears the configuration, stores names only when given, and may add a second
    // emulator under another name, which goes away at the end of the iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wxConfigBase::Get()->DeleteAll();
        if (c.stored) {
            wxConfigBase::Get()->Write("/MIDI/In/Name", c.stored);
            wxConfigBase::Get()->Write("/MIDI/Out/Name", c.stored);
        }
        std::unique_ptr<Emulator::CEmulator> second;
        if (c.secondDrum) {
            Emulator::COptions options;
            options.deviceName = "Kettlor Other";
            second = std::make_unique<Emulator::CEmulator>(options);
        }
        // Received counts all queries since the emulator was built, so only the difference from
        // this value belongs to the current case.
        const unsigned askedBefore = m_emulator->Received("CQryVersion");
        wxString in = "unseen", out = "unseen";
        unsigned asked = 0;
        m_driver.Then([&](wxDialog* d) {
            auto* ports = dynamic_cast<CDlgMIDI*>(d);
            in = ports->GetInputList()->GetStringSelection();
            out = ports->GetOutputList()->GetStringSelection();
            asked = m_emulator->Received("CQryVersion") - askedBefore;
            Press(d, wxID_CANCEL);
        });
        Start();
        // Waits until a dialog has been shown and no queued handler is left, which means the
        // handler above has run and filled in its values.
        ASSERT_TRUE(PumpUntil([&] { return m_driver.Shown() > 0 && m_driver.Pending() == 0; }, 10s));
        EXPECT_EQ(in, c.expect);
        EXPECT_EQ(out, c.expect);
        // Names that are remembered and still listed, in any letter case, are taken without a
        // search. Names that are gone, or no names at all, lead to one query. With two drums found
        // the lists stay unselected, giving empty strings.
        EXPECT_EQ(asked, c.searched ? 1u : 0u);
        // The suggestion is not stored: only OK stores.
        EXPECT_EQ(wxConfigBase::Get()->HasEntry("/MIDI/In/Name"), c.stored != nullptr);
        // Destroyed so that the next case's Start builds a new frame from a new configuration.
        Frame()->Destroy();
        ASSERT_TRUE(PumpUntil([] { return Frame() == nullptr; }, 2s));
    }
}

TEST_F(AppTest, UpdateRunsToDoneAndOneMoreClickEndsTheTool)
{
    StartConnected();
    ClickUpdate();
    EXPECT_FALSE(Button()->IsEnabled());
    // A value strictly between 5 and 95 catches the window in the middle of the transfer rather
    // than at its start or end.
    ASSERT_TRUE(PumpUntil([] { return Progress() > 5 && Progress() < 95; }, 60s)) << Status();
    Screenshot(Frame(), "main-transfer");
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_TRUE(Frame()->GetEngine()->IsBusy());

    ASSERT_TRUE(PumpUntil([] { return Status() == "Update completed successfully."; }, 120s)) << Status();
    EXPECT_EQ(Progress(), 100);
    EXPECT_EQ(Button()->GetLabel(), "Done");
    EXPECT_TRUE(Button()->IsEnabled());
    EXPECT_TRUE(Frame()->IsFinished());
    EXPECT_FALSE(Frame()->GetEngine()->IsBusy());
    ASSERT_TRUE(m_emulator->InstalledOs().has_value());
    EXPECT_EQ(*m_emulator->InstalledOs(), (Emulator::CVersion{300, 222}));
    Screenshot(Frame(), "main-done");

    // Pressing the button when it reads Done closes the tool without asking, so the count stays at
    // the single port dialog.
    ClickUpdate();
    EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }, 2s));
    EXPECT_EQ(m_driver.Shown(), 1);  // the port dialog only: no question
}

TEST_F(AppTest, ClosingDuringTheUpdateAsksAndNoKeepsItRunning)
{
    StartConnected();
    ClickUpdate();
    ASSERT_TRUE(PumpUntil([] { return Progress() > 5; }, 60s)) << Status();

    wxString message, caption;
    // Answer queues wxID_NO as the reply to the next dialog and first hands the dialog to the
    // lambda, which reads its texts.
    m_driver.Answer(wxID_NO, [&](wxDialog* d) {
        auto* box = dynamic_cast<wxMessageDialog*>(d);
        ASSERT_NE(box, nullptr);
        message = box->GetMessage();
        caption = box->GetTitle();
    });
    Frame()->Close();
    PumpFor(200ms);
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(message, "Update is in progress. Are you sure you want to quit?");
    EXPECT_EQ(caption, "Halvo Update Tool");
    const int before = Progress();
    // Progress that keeps rising after the refusal shows that the No answer left the transfer
    // running.
    EXPECT_TRUE(PumpUntil([before] { return Progress() > before; }, 30s)) << "the update stopped";

    m_driver.Answer(wxID_YES);
    Frame()->Close();
    EXPECT_TRUE(PumpUntil([] { return Frame() == nullptr; }, 2s));
    // Three dialogs in all: the port dialog and the two quit questions.
    EXPECT_EQ(m_driver.Shown(), 3);
}

TEST_F(AppTest, ABadOrMissingImageStopsBeforeAnyPortDialog)
{
    // Entry 0 in use with its build word unset: not a valid header.
    std::vector<uint8_t> invalid(80, 0xFF);
    for (int i = 0; i < 4; ++i)
        invalid[static_cast<size_t>(i)] = 0;
    invalid[4] = 0x00;
    invalid[5] = 0x00;
    invalid[6] = 0x01;
    invalid[7] = 0x2C;  // version 300
    // Four unused entries validate, but hold nothing to install.
    const std::vector<uint8_t> noSection(80, 0xFF);

    using Mode = Resource::EMode;
    struct Case {
        const char* what;
        std::function<std::unique_ptr<Resource>()> override;
        const char* status;
    };
    const Case cases[] = {
        {"invalid header", [&] { return std::make_unique<Resource>("BIN", 101, invalid); },
         "ERROR: Resource PNC-file does note validate."},
        {"no section", [&] { return std::make_unique<Resource>("BIN", 101, noSection); },
         "ERROR: The update image holds no section to send."},
        {"missing", [] { return std::make_unique<Resource>("BIN", 101, Mode::Hide); },
         "ERROR: FindResource: Unable to find resource."},
        {"not loadable", [] { return std::make_unique<Resource>("BIN", 101, Mode::FailLoad); },
         "ERROR: LoadResource: Unable to load bin file resource."},
        {"not lockable", [] { return std::make_unique<Resource>("BIN", 101, Mode::FailLock); },
         "ERROR: LockResource: Unable to lock bin file resource."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The override stays in force until the end of the iteration, so it covers Start, the wait
        // and Destroy. The next case installs its own override.
        auto hidden = c.override();
        Start();
        ASSERT_NE(Frame(), nullptr);
        EXPECT_EQ(Version(), "v6.66");
        EXPECT_EQ(Status(), c.status);
        EXPECT_FALSE(Button()->IsEnabled());
        // Past the first dialog's time: none comes.
        PumpPast(std::chrono::milliseconds(CImageTransferFrame::kFirstConnectMs + 50));
        EXPECT_EQ(m_driver.Shown(), 0);
        EXPECT_EQ(Version(), "v6.66");
        Frame()->Destroy();
        PumpUntil([] { return Frame() == nullptr; }, 2s);
    }
}

TEST_F(AppTest, ALayoutWithoutTheBuildTextStillShowsTheBuild)
{
    std::ifstream file(KETTLOR_RESOURCES_DIR "/gui.xrc");
    std::stringstream text;
    text << file.rdbuf();
    std::string xrc = text.str();
    // Cut the sizer item that holds the build text.
    const size_t name = xrc.find("name=\"ID_APP_BUILD_STATIC_TEXT\"");
    ASSERT_NE(name, std::string::npos);
    // begin is the nearest sizeritem opening before the name. The first "</object>" after the name
    // closes the static text and the second closes its sizeritem. The +9 is the length of
    // "</object>", so erase removes the whole item, closing tag included.
    const size_t begin = xrc.rfind("<object class=\"sizeritem\">", name);
    const size_t end = xrc.find("</object>", xrc.find("</object>", name) + 1) + 9;
    xrc.erase(begin, end - begin);
    const std::vector<uint8_t> bytes(xrc.begin(), xrc.end());
    // Both overrides last for the whole test: the edited layout replaces the app's layout, and the
    // hidden image stops start-up before any port dialog or connection.
    Resource layout(AppResources::kLayoutType, AppResources::kLayoutId, bytes);
    Resource noImage("BIN", 101, Resource::EMode::Hide);

    Start();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT"), nullptr);
    // Without the layout's control, a static text named "staticText" is found directly on the
    // frame at (4, 4). Its foreground colour is the one the next test expects BuildTextColour to
    // give for this panel colour.
    auto* build = wxDynamicCast(Frame()->FindWindow("staticText"), wxStaticText);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->GetParent(), Frame());
    EXPECT_EQ(build->GetLabel(), "b8");
    EXPECT_EQ(build->GetPosition(), wxPoint(4, 4));
    EXPECT_EQ(build->GetForegroundColour(), wxColour(0x63, 0x05, 0x05));
    EXPECT_EQ(build->GetBackgroundColour(), wxColour(0xB3, 0x15, 0x15));
    Screenshot(Frame(), "main-no-build-text");
    Frame()->Destroy();
    PumpUntil([] { return Frame() == nullptr; }, 2s);
}

TEST(BuildTextColour, IsADarkerShadeOfThePanelOnLightAndDarkThemes)
{
    const struct {
        wxColour panel, text;
    } rows[] = {
        {wxColour(0xB3, 0x15, 0x15), wxColour(0x63, 0x05, 0x05)},  // the layout's own panel
        {wxColour(0xF0, 0xF0, 0xF0), wxColour(0xA0, 0xE0, 0xE0)},  // a light theme
        {wxColour(0x20, 0x20, 0x20), wxColour(0x00, 0x10, 0x10)},  // a dark one stays dark
        {wxColour(0x00, 0x0A, 0x00), wxColour(0x00, 0x00, 0x00)},
    };
    // Each row pairs a panel colour with the text colour expected for it. A failure prints the
    // panel colour in HTML hex.
    for (const auto& row : rows)
        EXPECT_EQ(BuildTextColour(row.panel), row.text) << row.panel.GetAsString(wxC2S_HTML_SYNTAX);
}

// Ports that only echo what the tool sends: the loop is named once no
// answer has followed the echo, and, as after a port that failed, the port
// dialog comes back; the drum's ports chosen there bring it back.
TEST_F(AppTest, PortsThatLoopBackAreNamedAndOfferedAgain)
{
    const wxString loopText =
        "ERROR: The MIDI input receives what the tool sends. Check the cables and the chosen ports.";
    // The echo port sends back to the tool every message it receives, and no drum answers on it.
    auto loop = Platform::MIDI::Virtual::CreateEcho("MIDI Loop");
    wxConfigBase::Get()->Write("/MIDI/In/Name", "MIDI Loop");
    wxConfigBase::Get()->Write("/MIDI/Out/Name", "MIDI Loop");
    // The first handler accepts the stored loop ports. The second comes after the failure and
    // chooses the emulator.
    m_driver.Then([](wxDialog* d) { Press(d, wxID_OK); });
    m_driver.Then([](wxDialog* d) { Choose(d, kEmulator, kEmulator); });
    Start();
    auto* status = Control<wxStaticText>("ID_STATIC_TEXT");
    // The height of one status line, measured before any long text is shown.
    const int oneLine = status->GetSize().GetHeight();
    // Long before the reply time-out of 20 seconds, and with where the
    // run's report went.
    const wxString savedTo = "\nA report was saved to ";
    ASSERT_TRUE(PumpUntil([&] { return Frame() && Status().StartsWith(loopText + savedTo); }, 10s))
        << Status();
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_FALSE(Frame()->GetEngine()->IsBusy());
    // Nothing that comes back afterwards replaces it.
    PumpFor(100ms);
    const wxString shown = Status();
    EXPECT_TRUE(shown.StartsWith(loopText + savedTo) && shown.EndsWith(".")) << shown;
    // The path runs from just after the fixed prefix to the final period. BeforeLast('.') drops
    // only that period, which ends the sentence, so any dots inside the path stay in it.
    const std::filesystem::path report(
        shown.Mid(loopText.size() + savedTo.size()).BeforeLast('.').ToStdWstring());
#ifdef _WIN32
    EXPECT_EQ(report.parent_path(), m_state / "Quorlin" / "Kettlor OS Update" / "reports");
#else
    EXPECT_EQ(report.parent_path(), m_state / "kettlor-os-update" / "reports");
#endif
    // The report holds the exchange that happened: every query the tool
    // sent came back as it was, each line the analyzer's own.
    std::vector<std::string> sent, received;
    {
        std::ifstream in(report);
        ASSERT_TRUE(in) << report;
        bool ended = false;
        // ended becomes true once the line naming the final error appears. Every logged frame must
        // end in the analyzer's own decoding of its bytes, and it is filed as sent or received by
        // its direction.
        for (std::string line; std::getline(in, line);) {
            ended = ended || line == "Ended with: " + std::string(loopText.utf8_str());
            if (const auto frame = Tarn::Text::ParseLoggedFrame(line)) {
                const std::string text = Tarn::Text::DecodeFrame(frame->bytes).line;
                EXPECT_TRUE(line.ends_with("] " + text)) << line;
                (frame->toDrum ? sent : received).push_back(text);
            }
        }
        EXPECT_TRUE(ended);
    }
    ASSERT_FALSE(sent.empty());
    // Equal vectors mean every query came back unchanged and in the order it was sent.
    EXPECT_EQ(received, sent);
    // Too long for one line, it is shown whole on more.
    EXPECT_TRUE(PumpUntil([&] { return status->GetSize().GetHeight() >= 2 * oneLine; }, 2s));
    Screenshot(Frame(), "main-midi-loop");
    EXPECT_EQ(m_driver.Shown(), 1);

    // The port dialog again; the drum's ports chosen there answer.
    ASSERT_TRUE(PumpUntil(&Connected, 20s)) << Status();
    ASSERT_EQ(m_driver.Shown(), 2);
    EXPECT_EQ(wxConfigBase::Get()->Read("/MIDI/In/Name", ""), kEmulator);
    // A short text takes one line again.
    EXPECT_TRUE(PumpUntil([&] { return status->GetSize().GetHeight() == oneLine; }, 2s));
    Frame()->Destroy();
    PumpUntil([] { return Frame() == nullptr; }, 2s);
}

// The drum's ports failed: held by another program when first chosen, then
// a message refused while the drum stays. Each is said at once, the port
// dialog comes back, and the same ports chosen again open, since the
// stream before them is closed; the update then finishes.
TEST_F(AppTest, FailedPortsAreSaidAndTheSamePortsChosenAgainFinishTheUpdate)
{
    namespace Virtual = Platform::MIDI::Virtual;
    // The emulator stays off the virtual bus. Its output goes to an input port the test creates,
    // and an output port passes the tool's bytes to drum.Receive, so the test controls both
    // directions.
    const char* const cabled = "Kettlor Cabled";
    auto toTool = Virtual::CreateInput(cabled);
    Emulator::COptions options;
    options.attachToBus = false;
    options.rebootTime = std::chrono::milliseconds(100);
    options.output = [&toTool](const std::vector<uint8_t>& frame) { toTool->Inject(frame); };
    Emulator::CEmulator drum(options);
    auto fromTool = Virtual::CreateOutput(
        cabled, [&drum](const uint8_t* bytes, size_t length) { drum.Receive(bytes, length); });
    wxConfigBase::Get()->Write("/MIDI/In/Name", cabled);
    wxConfigBase::Get()->Write("/MIDI/Out/Name", cabled);
    for (int i = 0; i < 3; ++i)
        m_driver.Then([](wxDialog* d) { Press(d, wxID_OK); });

    // Holding the output open makes the tool's first attempt to open it fail as in use.
    auto held = Brisa::MIDI::OpenMIDIOut(cabled, nullptr);
    ASSERT_NE(held, nullptr);
    Start();
    const wxString inUse = wxString::FromUTF8(
        "ERROR: MIDI port \"Kettlor Cabled\" is in use by another program. Close the program "
        "that uses it and choose the port again" +
        MidiTest::InUseEnd());
    // Nothing reached the drum, so no report is written and none is named.
    ASSERT_TRUE(PumpUntil([&] { return Frame() && Status() == inUse; }, 5s)) << Status();
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_EQ(m_driver.Shown(), 1);
    Screenshot(Frame(), "main-port-in-use");
    // With the port released, the second dialog's OK opens the same ports.
    held.reset();

    ASSERT_TRUE(PumpUntil(&Connected, 20s)) << Status();
    EXPECT_EQ(m_driver.Shown(), 2);
    // Only the next send fails, with kError. The dialog that follows is answered with the same
    // ports, which then open again.
    fromTool->RefuseNext(Platform::MIDI::kError);
    ClickUpdate();
    const wxString refused = "ERROR: MIDI output \"Kettlor Cabled\" refused a message: ";
    ASSERT_TRUE(PumpUntil([&] { return Status().StartsWith(refused); }, 10s)) << Status();
    EXPECT_FALSE(Button()->IsEnabled());

    ASSERT_TRUE(PumpUntil(&Connected, 20s)) << Status();
    EXPECT_EQ(m_driver.Shown(), 3);
    ClickUpdate();
    ASSERT_TRUE(PumpUntil([] { return Status() == "Update completed successfully."; }, 120s)) << Status();
    ASSERT_TRUE(drum.InstalledOs().has_value());
    EXPECT_EQ(*drum.InstalledOs(), (Emulator::CVersion{300, 222}));
    // The frame is destroyed and pumped away while the drum and the local ports still exist.
    Frame()->Destroy();
    PumpUntil([] { return Frame() == nullptr; }, 2s);
}

TEST_F(AppTest, TheStatusLineIsMeasuredAgainOnAMonitorOfAnotherScale)
{
    StartConnected();
    wxStaticText* status = Control<wxStaticText>("ID_STATIC_TEXT");
    const int before = status->GetSize().GetHeight();
    // What the toolkit does as the window moves to a monitor at twice the
    // scale: the fonts at their new size first, then the event.
    wxFont font = status->GetFont();
    // The font is doubled before the event, as the toolkit does on a monitor with twice the scale.
    font.SetFractionalPointSize(font.GetFractionalPointSize() * 2);
    status->SetFont(font);
    // Dots per inch go from 96 to 192, so the frame's handler measures the status line again.
    wxDPIChangedEvent moved(wxSize(96, 96), wxSize(192, 192));
    moved.SetEventObject(Frame());
    Frame()->GetEventHandler()->ProcessEvent(moved);
    PumpFor(200ms);
    const int line = status->GetSize().GetHeight();
    // A line at least one and a half times the old height shows the new measurement took effect.
    EXPECT_GE(line, before * 3 / 2) << "one line was " << before;
    EXPECT_EQ(Status(), "Your current OS is v2.00.");

    // The lines a longer text takes are of the new height too.
    Frame()->ShowStatus("ERROR: the first line.\nThe second line.");
    // Two lines at exactly twice the new single-line height, and no layout faults after the
    // change.
    EXPECT_EQ(status->GetSize().GetHeight(), 2 * line);
    EXPECT_TRUE(GuiTest::LayoutFaults(Frame()).empty());
}

// The drum's ports go as it reboots and never come back: while the window
// waits it says so and offers no ports; then it says the drum did not come
// back, and the port dialog comes again as after a failure of the ports.
TEST_F(AppTest, ADrumThatDoesNotComeBackIsSaidAndItsPortsAreOfferedAgain)
{
    Emulator::COptions options;
    options.rebootTime = std::chrono::milliseconds(100);
    options.reenumerate = Emulator::COptions::CReenumeration{std::chrono::milliseconds(300), ""};
    options.instrumentFaults.neverReturns = true;
    // Reset first: assigning make_unique directly would build the new emulator while the old one
    // still exists.
    m_emulator.reset();
    m_emulator = std::make_unique<Emulator::CEmulator>(options);
    StartConnected();
    // Queued for the port dialog that comes back once the window stops waiting for the drum.
    m_driver.Then([](wxDialog* d) { Press(d, wxID_CANCEL); });

    ClickUpdate();
    ASSERT_TRUE(PumpUntil([] { return Status() == "Waiting for the drum to come back..."; }, 10s))
        << Status();
    EXPECT_EQ(m_driver.Shown(), 1);
    const wxString notBack =
        "ERROR: The drum did not come back after its restart. Reconnect it and choose its ports again.";
    ASSERT_TRUE(PumpUntil([&] { return Status().StartsWith(notBack + "\nA report was saved to "); }, 10s))
        << Status();
    EXPECT_EQ(m_driver.Shown(), 1) << "the port dialog came while the window waited";
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_FALSE(Frame()->GetEngine()->IsBusy());
    // The port dialog comes again after the failure, within 15 s.
    ASSERT_TRUE(PumpUntil([&] { return m_driver.Shown() == 2; }, 15s)) << "the port dialog did not come back";
}

TEST_F(AppTest, ButtonFollowsTheWindowStates)
{
    // Hiding the image stops start-up before any port dialog or connection, so only the calls
    // below change the window.
    Resource noImage("BIN", 101, Resource::EMode::Hide);
    CImageTransferFrame* frame = Start();
    IProgress* progress = frame;

    progress->ShowStatus("status");
    progress->ShowMessage("message");
    // Whichever of ShowStatus and ShowMessage comes last sets the shown text.
    EXPECT_EQ(Status(), "message");
    progress->ShowMessage("message");
    progress->ShowStatus("status");
    EXPECT_EQ(Status(), "status");

    // Finished, through the application as the engine reaches it.
    App()->UpdateFinished();
    EXPECT_EQ(Button()->GetLabel(), "Done");
    EXPECT_TRUE(Button()->IsEnabled());
    EXPECT_TRUE(frame->IsFinished());

    // Finished left: "Send", disabled, then enabled again.
    progress->EnableUpdate(false);
    EXPECT_EQ(Button()->GetLabel(), "Send");
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_FALSE(frame->IsFinished());
    progress->EnableUpdate(true);
    EXPECT_EQ(Button()->GetLabel(), "Send");
    EXPECT_TRUE(Button()->IsEnabled());
}

TEST_F(AppTest, AGermanUserGetsTheWindowTheDialogAndTheStatusInGerman)
{
#ifdef __WINDOWS__
    GTEST_SKIP() << "Windows names the user's languages in its settings, not in the environment";
#endif
    // Set before Start, so the app's start-up picks the German catalogue.
    UserLanguage("de_DE.UTF-8");
    wxConfigBase::Get()->Write("/MIDI/In/Name", kEmulator);
    wxConfigBase::Get()->Write("/MIDI/Out/Name", kEmulator);
    std::vector<wxString> dialog;
    m_driver.Then([&](wxDialog* d) {
        dialog = DialogTexts(d);
        Screenshot(d, "port-dialog-de");
        Press(d, wxID_OK);
    });

    CImageTransferFrame* frame = Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Kettlor OS Update");
    EXPECT_EQ(Status(), U("Bitte wählen Sie die MIDI-Ports des Kettlor aus."));
    EXPECT_EQ(Button()->GetLabel(), "Aktualisieren");
    EXPECT_EQ(Version(), "v3.00");

    const wxString connected = U("Ihr aktuelles OS ist v2.00.");
    ASSERT_TRUE(PumpUntil([&] { return Status() == connected && Button()->IsEnabled(); })) << Status();
    EXPECT_EQ(dialog, (std::vector<wxString>{"MIDI-Schnittstellen", "MIDI-Eingang", "MIDI-Ausgang", "OK",
                                             "Abbrechen"}));
    Screenshot(Frame(), "main-de");

    ClickUpdate();
    ASSERT_TRUE(PumpUntil([] { return Status() == "Update wird gesendet..."; }, 60s)) << Status();
    wxString message, caption;
    m_driver.Answer(wxID_NO, [&](wxDialog* d) {
        message = static_cast<wxMessageDialog*>(d)->GetMessage();
        caption = d->GetTitle();
    });
    // The texts are checked right after Close with no pumping in between, so the question runs
    // inside the Close call.
    Frame()->Close();
    EXPECT_EQ(message, U("Ein Update läuft. Möchten Sie das Programm wirklich beenden?"));
    EXPECT_EQ(caption, "Halvo-Update-Tool");

    ASSERT_TRUE(PumpUntil([] { return Status() == "Update erfolgreich abgeschlossen."; }, 120s)) << Status();
    EXPECT_EQ(Button()->GetLabel(), "Fertig");
    // The Send label is translated too.
    static_cast<IProgress*>(Frame())->EnableUpdate(false);
    EXPECT_EQ(Button()->GetLabel(), "Senden");
}

TEST_F(AppTest, AUserLanguageWithoutCatalogKeepsTheEnglishTexts)
{
#ifdef __WINDOWS__
    GTEST_SKIP() << "Windows names the user's languages in its settings, not in the environment";
#endif
    // No catalogue exists for this language, so every text stays English, the dialog's included.
    UserLanguage("pt_BR.UTF-8");
    std::vector<wxString> dialog;
    m_driver.Then([&](wxDialog* d) {
        dialog = DialogTexts(d);
        Choose(d, kEmulator, kEmulator);
    });
    Start();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(Status(), "Please select the Kettlor MIDI-ports.");
    EXPECT_EQ(Button()->GetLabel(), "Update");
    ASSERT_TRUE(PumpUntil(&Connected)) << Status();
    EXPECT_EQ(dialog, (std::vector<wxString>{"MIDI Interfaces", "MIDI in", "MIDI out", "OK", "Cancel"}));
}

}  // namespace
