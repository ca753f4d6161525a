// Touches each library the Windows build links: the toolkit's core and
// controls, its XRC loader (expat) over the in-memory file system, the PNG
// (libpng, zlib) and JPEG (libjpeg) image handlers, and wxConfig (the
// registry). The layout's dialog opens through CallAfter and closes itself
// after a few seconds; the exit status says whether every check held.
#include <wx/config.h>
#include <wx/fs_mem.h>
#include <wx/mstream.h>
#include <wx/wx.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>

namespace {

// The in-memory XRC layout holds one dialog, ID_MIDI, with a list box and a gauge. ShowDialog
// loads the dialog by that name.
const char kLayout[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource xmlns="http://www.wxwidgets.org/wxxrc" version="2.5.3.0">
  <object class="wxDialog" name="ID_MIDI">
    <title>MIDI Interfaces</title>
    <object class="wxBoxSizer">
      <orient>wxVERTICAL</orient>
      <object class="sizeritem">
        <object class="wxListBox" name="ID_IN"><content><item>Loopback</item></content></object>
      </object>
      <object class="sizeritem">
        <object class="wxGauge" name="ID_GAUGE"><range>100</range><value>40</value></object>
      </object>
    </object>
  </object>
</resource>
)";

// Writes a 4×4 image to memory in the given format, then reads it back. Only the size is compared,
// because a JPEG round trip would not keep the set pixel exactly.
bool RoundTrips(wxBitmapType type)
{
    wxImage image(4, 4);
    image.SetRGB(1, 2, 200, 100, 50);
    wxMemoryOutputStream out;
    if (!image.SaveFile(out, type))
        return false;
    wxMemoryInputStream in(out);
    wxImage back;
    return back.LoadFile(in, type) && back.GetWidth() == 4 && back.GetHeight() == 4;
}

// Prints each result to stderr and hands it back, so that checks can be chained with &= and every
// check still prints.
bool Check(bool ok, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, ok ? "ok" : "FAILED");
    return ok;
}

}  // namespace

class SmokeApp : public wxApp {
public:
    bool OnInit() override
    {
        SetVendorName("Quorlin");
        SetAppName("Kettlor OS Update");

        // The image and memory file-system handlers must be registered before the checks that
        // follow. Load("memory:smoke.xrc") resolves only through wxMemoryFSHandler.
        wxImage::AddHandler(new wxPNGHandler);
        wxImage::AddHandler(new wxJPEGHandler);
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
        wxXmlResource::Get()->InitAllHandlers();
        // sizeof counts the array's trailing NUL, so one byte is dropped to leave only the XML
        // text.
        wxMemoryFSHandler::AddFile("smoke.xrc", kLayout, sizeof kLayout - 1);

        wxConfigBase* config = wxConfigBase::Get();
        bool ok = Check(RoundTrips(wxBITMAP_TYPE_PNG), "PNG");
        ok &= Check(RoundTrips(wxBITMAP_TYPE_JPEG), "JPEG");
        // Flush forces the write through now, so a config store that cannot be written fails this
        // check.
        ok &= Check(config->Write("/MIDI/In/Name", "Smoke In") && config->Flush(), "config");
        ok &= Check(wxXmlResource::Get()->Load("memory:smoke.xrc"), "layout");
        // Returning false from OnInit ends the app before the event loop, with a failing exit
        // status.
        if (!ok)
            return false;

        auto* frame = new wxFrame(nullptr, wxID_ANY, "Kettlor OS Update");
        new wxStaticText(frame, wxID_ANY, "Cross-built for Windows");
        frame->Show();
        // The modal dialog is deferred until the event loop is running.
        CallAfter([this, frame] { ShowDialog(frame); });
        return true;
    }

    int OnRun() override
    {
        const int status = wxApp::OnRun();
        // A clean loop exit counts only if the dialog was shown and closed by the timer. Otherwise
        // the status is 1.
        return m_dialogShown ? status : 1;
    }

private:
    void ShowDialog(wxFrame* frame)
    {
        wxDialog dialog;
        if (!Check(wxXmlResource::Get()->LoadDialog(&dialog, frame, "ID_MIDI"), "dialog")) {
            frame->Close();
            return;
        }
        // The timer ends the dialog with wxID_OK after five seconds. ShowModal returns that id
        // only on this path, and closing the frame afterwards ends the run.
        wxTimer closer;
        closer.Bind(wxEVT_TIMER, [&dialog](wxTimerEvent&) { dialog.EndModal(wxID_OK); });
        closer.StartOnce(5000);
        m_dialogShown = dialog.ShowModal() == wxID_OK;
        frame->Close();
    }

    bool m_dialogShown = false;
};

wxIMPLEMENT_APP(SmokeApp);
