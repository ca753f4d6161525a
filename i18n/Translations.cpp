#include "i18n/Translations.h"

#include <vector>

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/tokenzr.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

namespace I18n {

namespace {

// The catalogs' name: <prefix>/<language>/LC_MESSAGES/<domain>.mo.
const wxString kDomain = wxS(KETTLOR_TEXT_DOMAIN);

// The language part of a locale or language name: "de_DE.UTF-8@euro"
// and "de-DE" give "de_DE"; "C.UTF-8" gives "C".
wxString LanguageOf(const wxString& name)
{
    wxString language = name.BeforeFirst('.').BeforeFirst('@');
    language.Replace(wxS("-"), wxS("_"));
    return language;
}

std::vector<wxString> UserLanguages()
{
    std::vector<wxString> wanted;
#ifdef __WINDOWS__
    for (const wxString& language : wxUILocale::GetPreferredUILanguages())
        wanted.push_back(LanguageOf(language));
#else
    // As gettext reads them: the first of these that is set names the locale
    // of messages, and a C locale means the texts as written; otherwise
    // LANGUAGE's list comes before it. The locale need not exist on the
    // system: the catalogs are ours.
    wxString messages;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (wxGetEnv(variable, &messages) && !messages.empty())
            break;
        messages.clear();
    }
    messages = LanguageOf(messages);
    if (messages.empty() || messages == wxS("C") || messages == wxS("POSIX"))
        return wanted;
    wxString list;
    if (wxGetEnv(wxS("LANGUAGE"), &list)) {
        for (const wxString& language : wxStringTokenize(list, wxS(":")))
            wanted.push_back(LanguageOf(language));
    }
    wanted.push_back(messages);
#endif
    return wanted;
}

// The build tree the program in `dir` runs from, known by its
// CMakeCache.txt, or empty. Found at run time, so that no build path is
// compiled into the programs the packages ship.
wxString BuildTreeOf(const wxString& dir)
{
    for (wxFileName at = wxFileName::DirName(dir);; at.RemoveLastDir()) {
        if (wxFileName(at.GetPath(), wxS("CMakeCache.txt")).FileExists())
            return at.GetPath();
        if (at.GetDirCount() == 0)
            return {};
    }
}

void AddLookupPaths()
{
    const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
    const wxString dir = program.GetPath();
    // The catalogs the build made: <build tree>/locale.
    const wxString tree = BuildTreeOf(dir);
    if (!tree.empty())
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(tree + wxFILE_SEP_PATH + wxS("locale"));
    // Windows installs the catalogs beside the program.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir + wxFILE_SEP_PATH + wxS("locale"));
    wxFileName shared = wxFileName::DirName(dir);
    shared.RemoveLastDir();
    shared.AppendDir(wxS("share"));
    shared.AppendDir(wxS("locale"));
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(shared.GetPath());
}

// The first wanted language with a catalog of ours; empty when there is
// none or when English comes first.
wxString Choose(const std::vector<wxString>& wanted, const wxArrayString& available)
{
    for (const wxString& language : wanted) {
        const wxString base = language.BeforeFirst('_');
        if (base.empty())
            continue;
        if (base == wxS("en"))
            return {};
        if (available.Index(language) != wxNOT_FOUND)
            return language;
        if (available.Index(base) != wxNOT_FOUND)
            return base;
    }
    return {};
}

}  // namespace

wxString SetUpTranslations(ELanguage language, const wxString& code)
{
    if (language == ELanguage::None) {
        wxTranslations::Set(nullptr);
        return {};
    }
    AddLookupPaths();
    const std::vector<wxString> wanted =
        language == ELanguage::Given ? std::vector<wxString>{LanguageOf(code)} : UserLanguages();

    auto* translations = new wxTranslations;
    const wxString chosen = Choose(wanted, translations->GetAvailableTranslations(kDomain));
    if (!chosen.empty()) {
        translations->SetLanguage(chosen);
        // Added last, searched first: our texts win over the toolkit's.
        translations->AddStdCatalog();
        if (translations->AddCatalog(kDomain)) {
            wxTranslations::Set(translations);
            return chosen;
        }
    }
    // The texts as written, with no stray catalog of the toolkit's beside them.
    delete translations;
    wxTranslations::Set(nullptr);
    return {};
}

}  // namespace I18n
