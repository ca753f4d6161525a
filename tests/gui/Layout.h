#pragma once
// What a window must show at every display scale, checked the same way on
// every system: each control inside its window's client area, each label's
// text no wider than its control, each list with room for some rows.

#include <string>
#include <vector>

#include <wx/toplevel.h>

namespace GuiTest {

/// One line per fault found among the shown descendants of `window`, each
/// naming the control; empty when there is none. A list box must show at
/// least `listRows` rows.
std::vector<std::string> LayoutFaults(wxTopLevelWindow* window, int listRows = 4);

/// The window's size, its client size and its DPI, as one line.
std::string SizeLine(wxTopLevelWindow* window);

}  // namespace GuiTest
