// The window and the port dialog at the display scale this run was given
// (run_gui.sh --dpi): every control inside its window, every label within
// its control, rows to choose from in each list; a picture of each kept,
// named for the scale.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "GuiTest.h"
#include "Layout.h"
#include "app/ImageTransferApp.h"
#include "app/ImageTransferFrame.h"
#include "emulator/Emulator.h"

namespace GuiTest {
wxApp* MakeApp() { return new CImageTransferApp; }
}  // namespace GuiTest

namespace {

using namespace GuiTest;

constexpr const char* kEmulator = "Kettlor Emulator";

CImageTransferFrame* Frame() { return static_cast<CImageTransferApp*>(wxTheApp)->GetFrame(); }

// Windows scales by the monitor's DPI, GTK by a whole factor of its own.
std::string ScaleName(wxWindow* window)
{
#ifdef __WINDOWS__
    return "dpi" + std::to_string(window->GetDPI().y);
#else
    return "gdk-scale" + std::to_string(static_cast<int>(window->GetContentScaleFactor() + 0.5));
#endif
}

bool Connected()
{
    auto* status =
        Frame() ? wxDynamicCast(Frame()->FindWindow(XRCID("ID_STATIC_TEXT")), wxStaticText) : nullptr;
    auto* button =
        Frame() ? wxDynamicCast(Frame()->FindWindow(XRCID("ID_UPDATE_BUTTON")), wxButton) : nullptr;
    return status && button && status->GetLabel() == "Your current OS is v2.00." && button->IsEnabled();
}

TEST(Scaling, TheWindowAndThePortDialogFitWithRowsToChooseFrom)
{
    CImageTransferApp::PrepareEnvironment();
    wxConfigBase::Get(true)->DeleteAll();
    Emulator::CEmulator emulator{Emulator::COptions{}};
    wxConfigBase::Get()->Write("/MIDI/In/Name", kEmulator);
    wxConfigBase::Get()->Write("/MIDI/Out/Name", kEmulator);

    CDialogDriver driver;
    std::vector<std::string> dialogFaults{"the port dialog was not shown"};
    std::string dialogSize, dialogShot;
    driver.Then([&](wxDialog* d) {
        dialogFaults = LayoutFaults(d);
        dialogSize = SizeLine(d);
        dialogShot = Screenshot(d, "scaling-" + ScaleName(d) + "-port-dialog");
        Press(d, wxID_OK);
    });
    ASSERT_TRUE(wxTheApp->OnInit());
    ASSERT_NE(Frame(), nullptr);
    ASSERT_TRUE(PumpUntil(&Connected, 20s));

    const std::string name = ScaleName(Frame());
    const std::vector<std::string> frameFaults = LayoutFaults(Frame());
    // The logo drawn for this scale (1x, 1.5x, 2x), not the 1x one enlarged.
    auto* logo = wxDynamicCast(Frame()->FindWindow(XRCID("ID_LOGO")), wxStaticBitmap);
    ASSERT_NE(logo, nullptr);
    const double scale = Frame()->GetDPIScaleFactor();
    const wxSize drawn(static_cast<int>(243 * scale + 0.5), static_cast<int>(51 * scale + 0.5));
    EXPECT_EQ(logo->GetBitmap().GetSize(), drawn);
    const std::string frameSize = SizeLine(Frame());
    const std::string frameShot = Screenshot(Frame(), "scaling-" + name + "-main");
    std::printf("scaling %s: %s\nscaling %s: %s\nscreenshots: %s %s\n", name.c_str(), frameSize.c_str(),
                name.c_str(), dialogSize.c_str(), frameShot.c_str(), dialogShot.c_str());
    EXPECT_EQ(frameFaults, std::vector<std::string>{});
    EXPECT_EQ(dialogFaults, std::vector<std::string>{});
    EXPECT_FALSE(frameShot.empty());
    EXPECT_FALSE(dialogShot.empty());
    EXPECT_EQ(driver.Unexpected(), 0);

    Frame()->Destroy();
    PumpUntil([] { return Frame() == nullptr; }, 2s);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

}  // namespace
