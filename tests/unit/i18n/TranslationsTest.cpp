// Which catalog the texts come from: the user's language as the environment
// names it, a language given by name, or none; with the catalogs the build
// made, found because the test runs from the build tree.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <wx/translation.h>
#include <wx/utils.h>

#include "i18n/Translations.h"
#include "tests/support/TestLoop.h"

namespace {

using I18n::ELanguage;
using I18n::SetUpTranslations;

const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

class TranslationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        TestLoop::Init();
        for (const char* name : kVariables)
            wxUnsetEnv(name);
    }
    void TearDown() override { SetUpTranslations(ELanguage::None); }

    static void Set(const char* name, const char* value)
    {
        if (value)
            wxSetEnv(name, value);
        else
            wxUnsetEnv(name);
    }
    static std::string Update() { return wxGetTranslation(wxS("Update")).utf8_string(); }
};

TEST_F(TranslationsTest, TheUsersLanguageIsReadAsGettextReadsIt)
{
#ifdef __WINDOWS__
    GTEST_SKIP() << "Windows names the user's languages in its settings, not in the environment";
#endif
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* chosen;
        const char* update;
    };
    // None of these locales is generated here: the catalogs are ours.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de", "Aktualisieren"},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja", "アップデート"},
        // A region without a catalog of its own takes its language's.
        {nullptr, nullptr, nullptr, "fr_CA.UTF-8", "fr", "Mettre à jour"},
        {nullptr, nullptr, nullptr, "de_AT@euro", "de", "Aktualisieren"},
        // LC_ALL, then LC_MESSAGES, then LANG.
        {nullptr, "it_IT.UTF-8", "es_ES.UTF-8", "de_DE.UTF-8", "it", "Aggiorna"},
        {nullptr, nullptr, "es_ES.UTF-8", "de_DE.UTF-8", "es", "Actualizar"},
        // LANGUAGE's list comes first, its first language with a catalog.
        {"fr:de", nullptr, nullptr, "de_DE.UTF-8", "fr", "Mettre à jour"},
        {"pt_BR:it", nullptr, nullptr, "de_DE.UTF-8", "it", "Aggiorna"},
        // English wanted before the others.
        {"en_GB:de", nullptr, nullptr, "de_DE.UTF-8", "", "Update"},
        // A C locale means the texts as written; LANGUAGE does not count then.
        {"de", nullptr, nullptr, "C.UTF-8", "", "Update"},
        {"de", "POSIX", nullptr, "de_DE.UTF-8", "", "Update"},
        // No catalog for the language, or nothing set at all.
        {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "", "Update"},
        {nullptr, nullptr, nullptr, nullptr, "", "Update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LANGUAGE=") + (c.language ? c.language : "-") + " LC_ALL=" +
                     (c.lcAll ? c.lcAll : "-") + " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") +
                     " LANG=" + (c.lang ? c.lang : "-"));
        Set("LANGUAGE", c.language);
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(SetUpTranslations(ELanguage::User).utf8_string(), c.chosen);
        EXPECT_EQ(Update(), c.update);
    }
}

TEST_F(TranslationsTest, AGivenLanguageIsUsedWhateverTheUserHas)
{
    Set("LANG", "fr_FR.UTF-8");
    const struct {
        const char* code;
        const char* chosen;
        const char* update;
    } cases[] = {
        {"de", "de", "Aktualisieren"}, {"es_MX", "es", "Actualizar"}, {"ja_JP.UTF-8", "ja", "アップデート"},
        {"en", "", "Update"},          {"xx", "", "Update"},          {"", "", "Update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(SetUpTranslations(ELanguage::Given, wxString::FromUTF8(c.code)).utf8_string(), c.chosen);
        EXPECT_EQ(Update(), c.update);
    }
}

TEST_F(TranslationsTest, NoneLeavesTheTextsAsWrittenAfterAnotherLanguage)
{
    ASSERT_EQ(SetUpTranslations(ELanguage::Given, wxS("de")), wxS("de"));
    EXPECT_EQ(wxString::Format(_("Your current OS is %s."), "v2.00").utf8_string(),
              "Ihr aktuelles OS ist v2.00.");

    EXPECT_EQ(SetUpTranslations(ELanguage::None), wxString());
    EXPECT_EQ(wxTranslations::Get(), nullptr);
    EXPECT_EQ(wxString::Format(_("Your current OS is %s."), "v2.00").utf8_string(),
              "Your current OS is v2.00.");
}

}  // namespace
