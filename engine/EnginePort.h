#pragma once
// What the engine needs of the application's port, declared below the
// application so that the engine does not depend on it.

#include <functional>

#include <wx/string.h>

#include "brisa/port/Port.h"

/// What the port tells the engine's messages about the far end.
class CPortDevice {
public:
    wxString GetName() const { return "Device"; }
};

/// The application port as the engine sees it: a MIDI port that knows
/// whether it is open, describes its device and tells when its input hears
/// its own output.
class CEnginePort : public Brisa::Port::CPortMIDI {
public:
    virtual bool IsOpen() = 0;
    /// A description that lives for the whole run; never null.
    virtual const CPortDevice* GetDevice() const = 0;

    /// `heard` is called once per stream when a checked frame arrives of a
    /// kind that only the tool sends (a query or a request): the input then
    /// hears the tool's output, through a MIDI thru led back or a loop-back
    /// port. From then on nothing that arrives is dispatched, since the
    /// instrument's answers can no longer be told from what we sent; a
    /// stream attached afterwards starts afresh.
    void OnOwnFrame(std::function<void()> heard) { m_ownFrameHeard = std::move(heard); }
    /// True once the input of the current stream was heard to echo.
    bool HearsItself() const { return m_hearsItself; }

    Brisa::MIDI::CStream* SetStream(Brisa::MIDI::CStream* stream) override;
    unsigned Receive(Tarn::Port::CBitStream& stream) override;

private:
    std::function<void()> m_ownFrameHeard;
    bool m_hearsItself = false;
};
