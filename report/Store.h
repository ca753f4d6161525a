#pragma once
// Where reports are kept: a folder of the user's state on each system, the
// newest ones only.

#include <cstddef>
#include <filesystem>
#include <string>

#include <wx/string.h>

namespace Report {

inline constexpr size_t kKept = 20;

/// $XDG_STATE_HOME/kettlor-os-update/reports (else under
/// ~/.local/state) on Linux; %LOCALAPPDATA%\Quorlin\Kettlor OS Update\reports
/// on Windows. Empty when the system names no such place.
std::filesystem::path Folder();

/// Where a report went, or why it did not.
struct CSaved {
    bool ok = false;
    std::filesystem::path path;
    std::string error;  ///< which file or folder, and why
};

/// Writes `text` whole as a new report in `folder` (made if missing), then
/// removes the oldest reports there beyond the newest `keep`. Never throws:
/// a report that cannot be written is only said (SavedLine).
CSaved Save(const std::string& text, const std::filesystem::path& folder = Folder(), size_t keep = kKept);

/// Writes `text` whole to `path`, which the user named.
CSaved SaveAs(const std::string& text, const std::filesystem::path& path);

/// The line that ends a run with a report: where it is, or that it could not
/// be written, in the language of the texts.
wxString SavedLine(const CSaved& saved);

}  // namespace Report
