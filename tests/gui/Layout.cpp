/*
 * Checks a top-level window's layout by walking its shown, non-top-level descendants depth first.
 * It records a readable fault line for each control that is not fully inside the window's client
 * area, for each static text or button whose widest label line is wider than its client width, and
 * for each list box that shows fewer rows than asked. SizeLine sums up the window's size, client
 * size, DPI and content scale on one line for a test's output.
 */
#include "Layout.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

namespace GuiTest {

namespace {

// Builds the label for a fault line: class name, then the window name and the quoted label when
// they are not empty.
std::string Name(wxWindow* control)
{
    std::string name = wxString(control->GetClassInfo()->GetClassName()).utf8_string();
    const wxString label = control->GetLabel();
    if (!control->GetName().empty())
        name += " " + control->GetName().utf8_string();
    if (!label.empty())
        name += " \"" + label.utf8_string() + "\"";
    return name;
}

std::string Rect(const wxRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// The widest line of the label in the control's own font.
int LabelWidth(wxWindow* control)
{
    int widest = 0;
    // Splits on newlines and keeps empty lines; they measure zero and so never win.
    wxStringTokenizer lines(control->GetLabel(), wxS("\n"), wxTOKEN_RET_EMPTY_ALL);
    while (lines.HasMoreTokens())
        widest = std::max(widest, control->GetTextExtent(lines.GetNextToken()).GetWidth());
    return widest;
}

void Walk(wxWindow* parent, const wxRect& client, int listRows, std::vector<std::string>& faults)
{
    for (wxWindow* control : parent->GetChildren()) {
        // Hidden controls and their children are not checked at all, and a child top-level window
        // is skipped because it has a client area of its own.
        if (!control->IsShown() || control->IsTopLevel())
            continue;
        // Screen coordinates, so the rectangle compares directly with the client area, which
        // LayoutFaults also converts to the screen.
        const wxRect on = control->GetScreenRect();
        if (!client.Contains(on))
            faults.push_back(Name(control) + " at " + Rect(on) + " is not inside the client area " +
                             Rect(client));
        if (wxDynamicCast(control, wxStaticText) || wxDynamicCast(control, wxButton)) {
            const int text = LabelWidth(control);
            // The room is the control's client width, so a border or frame drawn by the control
            // counts against the text.
            const int room = control->GetClientSize().GetWidth();
            if (text > room)
                faults.push_back(Name(control) + ": its text is " + std::to_string(text) +
                                 " pixels wide, the control " + std::to_string(room));
        }
        if (auto* list = wxDynamicCast(control, wxListBox)) {
            const int rows = list->GetCountPerPage();
            if (rows < listRows)
                faults.push_back(Name(control) + " shows " + std::to_string(rows) + " rows in " +
                                 std::to_string(list->GetClientSize().GetHeight()) + " pixels, not " +
                                 std::to_string(listRows));
        }
        // Recurses into each shown child, with the same client rectangle throughout, so nested
        // panels are judged against the top window.
        Walk(control, client, listRows, faults);
    }
}

}  // namespace

std::vector<std::string> LayoutFaults(wxTopLevelWindow* window, int listRows)
{
    std::vector<std::string> faults;
    const wxRect client(window->ClientToScreen(wxPoint(0, 0)), window->GetClientSize());
    Walk(window, client, listRows, faults);
    return faults;
}

std::string SizeLine(wxTopLevelWindow* window)
{
    const wxSize size = window->GetSize();
    const wxSize client = window->GetClientSize();
    const wxSize dpi = window->GetDPI();
    // to_string prints six decimals; the first four characters keep a scale such as 1.500000 as
    // 1.50.
    return "\"" + window->GetTitle().utf8_string() + "\" " + std::to_string(size.x) + "x" +
           std::to_string(size.y) + ", client " + std::to_string(client.x) + "x" + std::to_string(client.y) +
           ", " + std::to_string(dpi.y) + " DPI, content scale " +
           std::to_string(window->GetContentScaleFactor()).substr(0, 4);
}

}  // namespace GuiTest
