#include "GuiTest.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>
#ifdef __WINDOWS__
#include <wx/msw/regconf.h>
#include <wx/msw/registry.h>
#include <wx/utils.h>
#endif

#include "brisa/midi/Settings.h"
#include "tests/support/SentinelTimer.h"

namespace GuiTest {

namespace {

std::vector<std::string> g_log;
std::mutex g_logLock;

// Settings of this process only, never the user's. On Linux a home of its
// own, set before the toolkit starts; Windows' registry has no such thing,
// so there the application configuration is a key of the process's own
// beside the tool's, removed at the end.
class CPrivateSettings {
public:
    bool Prepare()
    {
#ifdef __WINDOWS__
        return true;
#else
        char home[] = "/tmp/kettlor-gui-XXXXXX";
        if (!mkdtemp(home))
            return false;
        m_home = home;
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
        return std::filesystem::create_directories(m_home + "/.config");
#endif
    }

    /// Once the toolkit runs.
    void Install()
    {
#ifdef __WINDOWS__
        m_app = wxString::Format("%s test %lu", Store::AppName(), wxGetProcessId());
        delete wxConfigBase::Set(new wxRegConfig(m_app, Store::VendorName()));
#endif
    }

    bool Stored() const
    {
#ifdef __WINDOWS__
        return wxRegKey(wxRegKey::HKCU, Key() + "\\MIDI\\In").Exists();
#else
        return std::filesystem::exists(m_home + "/.config/" + Store::AppName().utf8_string() + ".conf");
#endif
    }

    /// Once the toolkit has ended and written the settings out.
    void Remove()
    {
#ifdef __WINDOWS__
        if (m_app.empty())
            return;
        wxRegKey own(wxRegKey::HKCU, Key());
        if (own.Exists())
            own.DeleteSelf();
        wxRegKey vendor(wxRegKey::HKCU, "Software\\" + Store::VendorName());
        if (vendor.Exists() && vendor.IsEmpty())
            vendor.DeleteSelf();
#else
        if (!m_home.empty())
            std::filesystem::remove_all(m_home);
#endif
    }

private:
    using Store = Brisa::MIDI::CSettingsStore;
#ifdef __WINDOWS__
    wxString Key() const { return "Software\\" + Store::VendorName() + "\\" + m_app; }

    wxString m_app;
#else
    std::string m_home;
#endif
};

CPrivateSettings g_settings;

void Record(const std::string& text)
{
    std::lock_guard lock(g_logLock);
    g_log.push_back(text);
}

class CLogRecorder : public wxLog {
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        if (level <= wxLOG_Message)
            Record(msg.utf8_string());
    }
};

void OnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    Record("assert " + file.utf8_string() + ":" + std::to_string(line) + " " + func.utf8_string() + ": " +
           cond.utf8_string() + " " + msg.utf8_string());
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return done();
        if (loop) {
            while (loop->Pending())
                loop->Dispatch();
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        if (loop)
            loop->DispatchTimeout(10);
    }
    return true;
}

void PumpFor(std::chrono::milliseconds period)
{
    const auto end = std::chrono::steady_clock::now() + period;
    PumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, period + 1s);
}

void PumpPast(std::chrono::milliseconds period)
{
    TestSupport::CSentinelTimer sentinel(period);
    if (!PumpUntil([&] { return sentinel.Fired(); }, period + 30s))
        ADD_FAILURE() << "a timer did not fire within 30 s of its time";
}

bool SettingsStored() { return g_settings.Stored(); }

std::vector<std::string> TakeLog()
{
    std::lock_guard lock(g_logLock);
    std::vector<std::string> out;
    out.swap(g_log);
    return out;
}

std::string Screenshot(wxWindow* window, const std::string& name)
{
    if (!window || !window->IsShown())
        return {};
    PumpFor(300ms);  // let the window paint
#ifdef __WINDOWS__
    // The client area, which is what Wine shows of a window on an X server
    // without a window manager (the frame is drawn nowhere there), in 24
    // bits: GDI's text leaves the alpha of a 32-bit bitmap unset, and the
    // picture would show it as transparent.
    const wxSize size = window->GetClientSize();
    wxClientDC source(window);
    wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
#else
    // At the display's own resolution: GTK's logical pixels are as many
    // device pixels each as its scale says (GDK_SCALE).
    const wxSize size = window->GetScreenRect().GetSize();
    wxWindowDC source(window);
    wxBitmap bitmap;
    bitmap.CreateWithDIPSize(size, window->GetContentScaleFactor());
#endif
    {
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, size.GetWidth(), size.GetHeight(), &source, 0, 0))
            return {};
    }
    const std::filesystem::path dir = std::filesystem::path(KETTLOR_GUI_SCREENSHOTS);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / (name + ".png")).string();
    if (!bitmap.ConvertToImage().SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG))
        return {};
    return path;
}

CDialogDriver::CDialogDriver() { Register(); }

CDialogDriver::~CDialogDriver() { Unregister(); }

void CDialogDriver::Answer(int id, std::function<void(wxDialog*)> inspect)
{
    m_answers.push_back({id, std::move(inspect)});
}

int CDialogDriver::Enter(wxDialog* dialog)
{
    ++m_shown;
    m_shownAt.push_back(std::chrono::steady_clock::now());
    if (!m_answers.empty()) {
        CAnswer answer = std::move(m_answers.front());
        m_answers.pop_front();
        if (answer.inspect)
            answer.inspect(dialog);
        return answer.id;
    }
    Step step;
    if (!m_steps.empty()) {
        step = std::move(m_steps.front());
        m_steps.pop_front();
    } else {
        ++m_unexpected;
        step = [](wxDialog* d) { d->EndModal(wxID_CANCEL); };
    }
    // Runs from the dialog's own loop, once it is shown and initialised.
    dialog->CallAfter([step, dialog] { step(dialog); });
    return wxID_NONE;
}

void Press(wxWindow* dialog, int id)
{
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

}  // namespace GuiTest

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    if (!GuiTest::g_settings.Prepare())
        return 2;
    wxApp::SetInstance(GuiTest::MakeApp());
    if (!wxEntryStart(argc, argv)) {
        GuiTest::g_settings.Remove();
        return 2;
    }
    GuiTest::g_settings.Install();
    wxSetAssertHandler(&GuiTest::OnAssert);
    delete wxLog::SetActiveTarget(new GuiTest::CLogRecorder);
    wxInitAllImageHandlers();

    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        result = RUN_ALL_TESTS();
        // Windows the tests left behind go while the loop is still there.
        const std::vector<wxWindow*> left(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
        for (wxWindow* top : left)
            top->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxEntryCleanup();
    GuiTest::g_settings.Remove();
    return result;
}
