#pragma once
// The application object: names the configuration store, opens the main
// window and forwards the engine's end of an update to it.

#include <wx/app.h>
#include <wx/weakref.h>

#include "engine/Timings.h"
#include "engine/UpdateFinished.h"

class CImageTransferFrame;

class CImageTransferApp : public wxApp, public IUpdateFinished {
public:
    /// The product's waits unless a test gives shorter ones.
    explicit CImageTransferApp(const CEngineTimings& timings = {}) : m_timings(timings) {}

    bool OnInit() override;
    int OnExit() override;

    /// Forwarded to the main window while it exists.
    void UpdateFinished() override;

    CImageTransferFrame* GetFrame() const { return m_frame; }

    /// The configuration store's names and layout, and the MIDI layer's
    /// hooks into the GUI; OnInit does this before it opens the window.
    static void PrepareEnvironment();

private:
    CEngineTimings m_timings;
    // Null again once the toolkit has destroyed the window.
    wxWeakRef<CImageTransferFrame> m_frame;

    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(CImageTransferApp);
