#pragma once
// How the engine reaches the main window after a verified update.

/// Implemented by the running application object, which forwards to its
/// main window. The engine looks for it on wxAppConsole::GetInstance(); a
/// program without it simply hears nothing.
class IUpdateFinished {
public:
    virtual void UpdateFinished() = 0;

protected:
    ~IUpdateFinished() = default;
};
