#pragma once
// What the engine needs of the application's port, declared below the
// application so that the engine does not depend on it.

#include <wx/string.h>

#include "brisa/port/Port.h"

/// What the port tells the engine's messages about the far end.
class CPortDevice {
public:
    wxString GetName() const { return "Device"; }
};

/// The application port as the engine sees it: a MIDI port that knows
/// whether it is open and describes its device.
class CEnginePort : public Brisa::Port::CPortMIDI {
public:
    virtual bool IsOpen() = 0;
    /// A description that lives for the whole run; never null.
    virtual const CPortDevice* GetDevice() const = 0;
};
