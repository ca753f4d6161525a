#pragma once
// Bringing the main window to the front when the tool starts.

class wxTopLevelWindow;

namespace Platform::Window {

/// Brings a window that has just been shown to the front: on Windows
/// SetForegroundWindow on its handle; elsewhere the toolkit's Raise, and
/// its request for the user's attention once the event loop runs (the
/// window manager may keep the focus where it is, and then at least shows
/// the window wants it). Call on the GUI thread.
void BringToFront(wxTopLevelWindow& window);

}  // namespace Platform::Window
