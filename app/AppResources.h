#pragma once
// What the application embeds besides the OS image, and how the window
// finds it.

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

namespace AppResources {

/// The layout text: resource "XRC" 1.
inline constexpr const char* kLayoutType = "XRC";
inline constexpr int kLayoutId = 1;
/// The logo: resource "PNG" 1, the picture the layout names; 2 and 3 are
/// the same logo drawn for displays at 150 and 200 %.
inline constexpr const char* kLogoType = "PNG";
inline constexpr int kLogoId = 1;
inline constexpr int kLogoIds[] = {1, 2, 3};
/// The application icon: resources "APPICON" 16 ... 128, one PNG per size;
/// 24 is 16 at 150 %, as 48 is 32.
inline constexpr const char* kIconType = "APPICON";
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 96, 128};

/// Names in the toolkit's in-memory file system; the layout refers to the
/// logo by its name.
inline const wxString kLayoutFile = wxS("kettlor-gui.xrc");
inline const wxString kLogoFile = wxS("kettlor-logo.png");

/// Puts the layout text and the logo into the in-memory file system
/// (registering its handler first when there is none) and loads the layout
/// into the global layout resource. A second call replaces both. False when
/// the layout is missing or does not load.
bool LoadLayout();

/// The icon sizes that are embedded; empty when none is.
wxIconBundle AppIcon();

/// The logo at every scale it is drawn for, from which the toolkit takes
/// the one for the window's display; empty when none is embedded.
wxBitmapBundle Logo();

}  // namespace AppResources
