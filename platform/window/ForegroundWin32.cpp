#include "platform/window/Foreground.h"

#include <wx/toplevel.h>

#include <windows.h>

namespace Platform::Window {

// Windows may refuse (another program has the user's input); the window
// is shown all the same.
void BringToFront(wxTopLevelWindow& window) { SetForegroundWindow(static_cast<HWND>(window.GetHWND())); }

}  // namespace Platform::Window
