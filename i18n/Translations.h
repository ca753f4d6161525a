#pragma once
// The program's texts in the user's language. The texts are written in
// English and looked up through the toolkit's translation lookup (_() and
// wxGetTranslation); this sets up which catalogs that lookup uses.

#include <wx/string.h>

namespace I18n {

/// Whose language the texts follow.
enum class ELanguage {
    /// The texts as written, in English; no catalog.
    None,
    /// The user's: on Unix LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext
    /// reads them; on Windows the user's display languages.
    User,
    /// The one named, such as "de" or "fr_CA".
    Given,
};

/// Sets up the translation lookup of the whole process, replacing any
/// earlier set-up: the program's catalog for the first of the wanted
/// languages that has one (English, when wanted first, ends the search),
/// with the toolkit's own catalog (wxstd) beside it where installed.
/// Catalogs are looked up in the build tree's locale folder when the program
/// runs from there, in a locale folder beside the program, in
/// <prefix>/share/locale of an installed program and where the toolkit looks
/// by itself. The C library's locale is left alone: nothing depends on the
/// locales the system has generated, and numbers keep their point.
/// `code` is read for ELanguage::Given only. Returns the language whose
/// catalog is in use (such as "de"), or empty when the texts stay English.
wxString SetUpTranslations(ELanguage language, const wxString& code = {});

}  // namespace I18n
