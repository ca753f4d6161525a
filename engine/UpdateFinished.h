#pragma once
// How the engine reaches the main window after a verified update, and when
// the drum's ports failed.

/// Implemented by the running application object, which forwards to its
/// main window. The engine looks for it on wxAppConsole::GetInstance(); a
/// program without it simply hears nothing.
class IUpdateFinished {
public:
    virtual void UpdateFinished() = 0;
    /// The MIDI system refused a message or a port of the drum went away;
    /// a running exchange has ended with a text. Ports chosen again bring
    /// the drum back.
    virtual void PortsFailed() {}

protected:
    ~IUpdateFinished() = default;
};
