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

#include "tests/support/SentinelTimer.h"

namespace GuiTest {

namespace {

std::vector<std::string> g_log;
std::mutex g_logLock;
std::string g_configHome;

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

std::string ConfigHome() { return g_configHome; }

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
    const wxRect rect = window->GetScreenRect();
    wxBitmap bitmap(rect.GetWidth(), rect.GetHeight());
    {
        wxWindowDC source(window);
        wxMemoryDC memory(bitmap);
        if (!memory.Blit(0, 0, rect.GetWidth(), rect.GetHeight(), &source, 0, 0))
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

    // Settings of this process only, never the user's.
    char home[] = "/tmp/kettlor-gui-XXXXXX";
    if (!mkdtemp(home))
        return 2;
    GuiTest::g_configHome = std::string(home) + "/.config";
    std::filesystem::create_directories(GuiTest::g_configHome);
    setenv("HOME", home, 1);
    setenv("XDG_CONFIG_HOME", GuiTest::g_configHome.c_str(), 1);

    wxApp::SetInstance(GuiTest::MakeApp());
    if (!wxEntryStart(argc, argv)) {
        std::filesystem::remove_all(home);
        return 2;
    }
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
    std::filesystem::remove_all(home);
    return result;
}
