#include "report/Store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <span>
#include <system_error>
#include <vector>

#include <wx/intl.h>

#include "brisa/midi/Settings.h"
#include "platform/file/WholeFile.h"

namespace Report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "report-";
constexpr std::string_view kSuffix = ".txt";

std::string PathText(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#ifdef _WIN32
fs::path Wide(const wxString& text) { return fs::path(text.ToStdWstring()); }
#endif

// report-20261217T054747.123Z.txt: in UTC, so that names sort by age
// across a change of the clocks.
std::string NewName()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms));
    return std::string(kPrefix) + stamp + millis + "Z";
}

bool IsReport(const fs::path& path)
{
    const std::string name = PathText(path.filename());
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix);
}

void Write(const std::string& text, const fs::path& path)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    Platform::File::WriteWholeFile(path, {std::span<const uint8_t>(bytes, text.size())});
}

// The oldest reports beyond the newest `keep`; a report that cannot be
// removed now is tried again after the next one.
void Prune(const fs::path& folder, size_t keep)
{
    std::error_code ec;
    std::vector<fs::path> reports;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsReport(it->path()) && it->is_regular_file(ec))
            reports.push_back(it->path());
    }
    if (reports.size() <= keep)
        return;
    std::sort(reports.begin(), reports.end());
    for (size_t i = 0; i < reports.size() - keep; ++i)
        fs::remove(reports[i], ec);
}

}  // namespace

fs::path Folder()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return fs::path(local) / Wide(Brisa::MIDI::CSettingsStore::VendorName()) /
           Wide(Brisa::MIDI::CSettingsStore::AppName()) / "reports";
#else
    // "Kettlor OS Update" as a folder name of the XDG layout.
    wxString name = Brisa::MIDI::CSettingsStore::AppName().Lower();
    name.Replace(wxS(" "), wxS("-"));
    fs::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/')
        state = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        state = fs::path(home) / ".local" / "state";
    else
        return {};
    return state / std::string(name.utf8_str()) / "reports";
#endif
}

CSaved Save(const std::string& text, const fs::path& folder, size_t keep)
{
    CSaved saved;
    if (folder.empty()) {
        saved.error = "no folder for reports (HOME, XDG_STATE_HOME or LOCALAPPDATA is not set)";
        return saved;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        saved.error = "cannot make the folder " + PathText(folder) + ": " + ec.message();
        return saved;
    }
    // Two runs within a millisecond get names of their own that still sort
    // by age: "_02" sorts after the "." of the first one's ".txt".
    const std::string name = NewName();
    fs::path path = folder / (name + std::string(kSuffix));
    for (int n = 2; fs::exists(path, ec) && n < 100; ++n) {
        char count[4];
        std::snprintf(count, sizeof count, "_%02d", n);
        path = folder / (name + count + std::string(kSuffix));
    }
    saved = SaveAs(text, path);
    if (saved.ok)
        Prune(folder, keep);
    return saved;
}

CSaved SaveAs(const std::string& text, const fs::path& path)
{
    CSaved saved;
    saved.path = path;
    try {
        Write(text, path);
        saved.ok = true;
    } catch (const std::exception& e) {
        saved.error = e.what();
    }
    return saved;
}

wxString SavedLine(const CSaved& saved)
{
    if (saved.ok)
        // TRANSLATORS: the last line after an update, %s the report's file.
        return wxString::Format(_("A report was saved to %s."), wxString(saved.path.wstring()));
    // TRANSLATORS: %s names the folder or file and why it could not be written.
    return wxString::Format(_("ERROR: No report could be saved (%s). The update itself is not affected."),
                            wxString::FromUTF8(saved.error));
}

}  // namespace Report
