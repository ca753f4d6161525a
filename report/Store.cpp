#include "report/Store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/intl.h>

#include "brisa/midi/Settings.h"
#include "platform/file/WholeFile.h"
#include "tarn/text/Number.h"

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

// report-000042-20261217T054747Z.txt: the number orders the reports, one
// more than the highest in the folder, so that a clock set back cannot make
// the newest report look the oldest; the time is for the reader.
constexpr int kNumberDigits = 6;

std::string Stamp()
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return stamp;
}

std::string NumberedName(uint64_t number)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%0*llu", kNumberDigits, static_cast<unsigned long long>(number));
    return std::string(kPrefix) + digits + "-" + Stamp() + std::string(kSuffix);
}

// A report's place in the order of age: its number, or 0 for a report named
// by its time alone (report-20261217T054747.123Z.txt, before numbers), which
// is older than any numbered one; among themselves those go by name.
struct CAge {
    uint64_t number = 0;
    std::string name;
    auto operator<=>(const CAge&) const = default;
};

std::optional<CAge> AgeOf(const fs::path& path)
{
    const std::string name = PathText(path.filename());
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return std::nullopt;
    const std::string_view rest = std::string_view(name).substr(kPrefix.size());
    const size_t digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos || rest[digits] != '-')
        return CAge{0, name};
    const auto number = Tarn::Text::ParseUnsigned(rest.substr(0, digits), UINT64_MAX - 1);
    return CAge{number ? *number : 0, name};
}

void Write(const std::string& text, const fs::path& path)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    Platform::File::WriteWholeFile(path, {std::span<const uint8_t>(bytes, text.size())});
}

// The reports in `folder`, oldest first.
std::vector<std::pair<CAge, fs::path>> Listed(const fs::path& folder)
{
    std::error_code ec;
    std::vector<std::pair<CAge, fs::path>> reports;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (const auto age = AgeOf(it->path()); age && it->is_regular_file(ec))
            reports.emplace_back(*age, it->path());
    }
    std::sort(reports.begin(), reports.end());
    return reports;
}

// The oldest reports beyond the newest `keep`; a report that cannot be
// removed now is tried again after the next one.
void Prune(const fs::path& folder, size_t keep)
{
    const auto reports = Listed(folder);
    std::error_code ec;
    for (size_t i = 0; i + keep < reports.size(); ++i)
        fs::remove(reports[i].second, ec);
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
    const auto reports = Listed(folder);
    uint64_t number = reports.empty() ? 1 : reports.back().first.number + 1;
    fs::path path = folder / NumberedName(number);
    // Another run saving at the same moment took the number.
    while (fs::exists(path, ec) && number < UINT64_MAX - 1)
        path = folder / NumberedName(++number);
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
