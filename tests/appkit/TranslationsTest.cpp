// The kit's translation table, language mapping, placeholder filling and curly apostrophes.
#include "appkit/Translations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using namespace marrowind::appkit;

namespace
{
// Collects every {name} token and sorts the list, so two texts compare equal when they use the
// same placeholders equally often, in whatever order a language puts them.
std::vector<std::string> placeholdersOf (const std::string& text)
{
    std::vector<std::string> names;
    // Only lower-case letters count as a name. If a translation said "{Version}", its list would
    // come out one entry shorter than the English one and the comparison would fail.
    const std::regex pattern ("\\{[a-z]+\\}");

    // A default-constructed iterator marks the end. The iterator keeps a pointer to the regex and
    // positions inside the text, so both must outlive the loop, which is why the pattern is a
    // named object.
    for (auto it = std::sregex_iterator (text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        names.push_back (it->str());

    std::sort (names.begin(), names.end());
    return names;
}
} // namespace

TEST (Translations, TwelveLanguagesInTableOrder)
{
    const auto table = languageTable();
    // This stops the test on a wrong size, because the loop below indexes the twelve entries of
    // expected by the table's own length.
    ASSERT_EQ (table.size(), 12u);
    const char* expected[] = { "en", "de", "uk", "ru", "cs", "es", "fr", "it", "pl", "pt", "ro", "tr" };

    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_STREQ (table[i].code, expected[i]);
        EXPECT_EQ (table[i].codeLength, 2u);
    }

    // English is row 0 and has no translation array, because the English texts are themselves the
    // lookup keys. Loops that read translations therefore have to start at row 1.
    EXPECT_EQ (table[0].translations, nullptr);
    EXPECT_EQ (kitTexts().size(), 17u);
}

TEST (Translations, EveryLanguageHasEveryTextWithTheSamePlaceholders)
{
    const auto texts = kitTexts();

    // Skips the English row, whose null translations pointer would otherwise fail the assertion
    // below.
    for (const auto& language : languageTable().subspan (1))
    {
        ASSERT_NE (language.translations, nullptr) << language.code;

        for (size_t i = 0; i < texts.size(); ++i)
        {
            // Translations are tied to the English texts by index alone, so a row with an entry
            // missing or out of order pairs later texts with the wrong translation.
            const char* translated = language.translations[i];
            ASSERT_NE (translated, nullptr) << language.code << " #" << i;
            EXPECT_GT (std::strlen (translated), 0u) << language.code << " #" << i;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (translated, (int)std::strlen (translated)))
                << language.code << " #" << i;
            EXPECT_EQ (placeholdersOf (translated), placeholdersOf (texts[i])) << language.code << ": " << translated;
            // The lookup by text has to find the same entry as the index. If two kit texts were
            // equal but translated differently, at most one of them could match here.
            EXPECT_EQ (translate (language.code, texts[i]), juce::String::fromUTF8 (translated));
        }
    }
}

// The v stands outside the braces, so the placeholder comparison above can't notice when it is
// lost: "{version}" and "v{version}" give the same list.
TEST (Translations, VersionPlaceholderKeepsItsFixedV)
{
    for (const auto& language : languageTable().subspan (1))
        for (const char* key : { "Update available: v{version}, download", "Latest release: v{version}, download" })
            EXPECT_TRUE (translate (language.code, key).contains ("v{version}")) << language.code;
}

namespace
{
struct RowCase
{
    const char* code;
    const char* english;
    const char* translated;
};

class KnownRow : public ::testing::TestWithParam<RowCase>
{
};
} // namespace

TEST_P (KnownRow, MatchesTheAgreedWording)
{
    const auto& c = GetParam();
    // The expected wording holds non-ASCII characters, so it goes through fromUTF8. The plain
    // const char* constructor of juce::String is meant for ASCII only.
    EXPECT_EQ (translate (c.code, c.english), juce::String::fromUTF8 (c.translated));
}

// Pins exact wording for four languages. The last two rows cover the fallback: both "en" and the
// unknown code "xx" return the English text they were given.
INSTANTIATE_TEST_SUITE_P (
    Table, KnownRow,
    ::testing::Values (
        RowCase{ "de", "Check for updates", "Nach Updates suchen" },
        RowCase{ "fr", "Check for updates", "Rechercher des mises à jour" },
        RowCase{ "uk", "Check for updates", "Перевірити оновлення" },
        RowCase{ "tr", "Check for updates", "Güncellemeleri denetle" }, RowCase{ "de", "Up to date", "Aktuell" },
        RowCase{ "fr", "Up to date", "À jour" }, RowCase{ "uk", "Up to date", "Остання версія" },
        RowCase{ "tr", "Up to date", "Güncel" },
        RowCase{ "de", "Update available: v{version}, download", "Update verfügbar: v{version}, herunterladen" },
        RowCase{ "fr", "Update available: v{version}, download", "Mise à jour disponible : v{version}, télécharger" },
        RowCase{ "uk", "Update available: v{version}, download", "Є оновлення: v{version}, завантажити" },
        RowCase{ "tr", "Update available: v{version}, download", "Güncelleme var: v{version}, indir" },
        RowCase{ "de", "{product} {version} ({format}). Click for updates",
                 "{product} {version} ({format}). Klicken für Updates" },
        RowCase{ "fr", "{product} {version} ({format}). Click for updates",
                 "{product} {version} ({format}). Cliquez pour les mises à jour" },
        RowCase{ "uk", "{product} {version} ({format}). Click for updates",
                 "{product} {version} ({format}). Натисніть, щоб відкрити оновлення" },
        RowCase{ "tr", "{product} {version} ({format}). Click for updates",
                 "{product} {version} ({format}). Güncellemeler için tıkla" },
        RowCase{ "en", "Check for updates", "Check for updates" }, RowCase{ "xx", "Close", "Close" }));

// Lookup is by exact text. A trailing space or a different letter case makes another text, which
// is handed back as it came.
TEST (Translations, UnknownTextsComeBackUnchangedInEveryLanguage)
{
    // The English row is included here, so lookups through a row without a translation array are
    // exercised too.
    for (const auto& language : languageTable())
    {
        EXPECT_EQ (translate (language.code, "Close "), "Close ") << language.code;
        EXPECT_EQ (translate (language.code, "close"), "close") << language.code;
        EXPECT_EQ (translate (language.code, ""), "") << language.code;
        // A null text gives an empty string, so callers need no check of their own.
        EXPECT_EQ (translate (language.code, nullptr), "") << language.code;
    }
}

// The language depends on the machine running the test, so the assertions compare tr with
// translate for that language and expect no particular wording.
TEST (Translations, TrUsesTheProcessLanguage)
{
    EXPECT_EQ (tr (nullptr), juce::String());
    EXPECT_EQ (tr ("not a kit text"), "not a kit text");

    const auto language = currentLanguage();
    EXPECT_TRUE (std::any_of (languageTable().begin(), languageTable().end(),
                              [&] (const auto& r) { return language == r.code; }));

    // The local copy of the language keeps the pointer from toRawUTF8 valid for the whole loop.
    for (const char* key : kitTexts())
        EXPECT_EQ (tr (key), translate (language.toRawUTF8(), key));
}

namespace
{
struct LanguageCase
{
    const char* display;
    const char* code;
};

class LanguageMapping : public ::testing::TestWithParam<LanguageCase>
{
};
} // namespace

TEST_P (LanguageMapping, MapsTagsLocaleCodesAndEnglishNames)
{
    EXPECT_EQ (languageCodeFor (GetParam().display), juce::String (GetParam().code)) << GetParam().display;
}

// Covers language tags, POSIX locale names and English display names. " fr-CA " loses its spaces
// and region and gives "fr", and "de_DE.UTF-8" also loses its encoding. Unsupported languages give
// "en", as does "deu", which shows that a three-letter code isn't cut down to its first two
// letters.
INSTANTIATE_TEST_SUITE_P (
    Table, LanguageMapping,
    ::testing::Values (LanguageCase{ "de-AT", "de" }, LanguageCase{ "de-DE", "de" }, LanguageCase{ "zh-CN", "en" },
                       LanguageCase{ "", "en" }, LanguageCase{ "en-GB", "en" }, LanguageCase{ "EN", "en" },
                       LanguageCase{ " fr-CA ", "fr" }, LanguageCase{ "pt_BR", "pt" },
                       LanguageCase{ "de_DE.UTF-8", "de" }, LanguageCase{ "uk_UA.UTF-8", "uk" },
                       LanguageCase{ "tr_TR.utf8", "tr" }, LanguageCase{ "ca_ES@valencia", "en" },
                       LanguageCase{ "cs", "cs" }, LanguageCase{ "German-Germany", "de" },
                       LanguageCase{ "German-Austria", "de" }, LanguageCase{ "Portuguese-Brazil", "pt" },
                       LanguageCase{ "Ukrainian-Ukraine", "uk" }, LanguageCase{ "Russian-Russia", "ru" },
                       LanguageCase{ "Czech-Czech Republic", "cs" }, LanguageCase{ "Spanish-Spain", "es" },
                       LanguageCase{ "French-France", "fr" }, LanguageCase{ "Italian-Italy", "it" },
                       LanguageCase{ "Polish-Poland", "pl" }, LanguageCase{ "Romanian-Romania", "ro" },
                       LanguageCase{ "Turkish-Turkey", "tr" }, LanguageCase{ "English-United Kingdom", "en" },
                       LanguageCase{ "Chinese-China", "en" }, LanguageCase{ "C", "en" }, LanguageCase{ "POSIX", "en" },
                       LanguageCase{ "deu", "en" }));

namespace
{
struct FillCase
{
    // Becomes part of the generated test name, so it must be unique in the table and use only
    // letters, digits or underscores.
    const char* name;
    const char* text;
    const char* expected;
};

class PlaceholderFilling : public ::testing::TestWithParam<FillCase>
{
};
} // namespace

TEST_P (PlaceholderFilling, ReplacesOnlyKnownNames)
{
    // The value of "brace" looks like a placeholder itself, which lets a case show that inserted
    // values are not searched again.
    const auto out =
        formatPlaceholders (juce::String::fromUTF8 (GetParam().text),
                            { { "product", "Tonvessel" }, { "version", "1.0.2" }, { "brace", "{version}" } });
    EXPECT_EQ (out, juce::String::fromUTF8 (GetParam().expected));
}

// In "{{version}" the first brace opens no known name and stays, while the rest is replaced,
// giving "{1.0.2". "{brace}" becomes "{version}" and stops there instead of going on to "1.0.2".
INSTANTIATE_TEST_SUITE_P (
    Table, PlaceholderFilling,
    ::testing::Values (FillCase{ "version", "v{version}", "v1.0.2" },
                       FillCase{ "otherNameStays", "{product} {format}", "Tonvessel {format}" },
                       FillCase{ "loneBrace", "{", "{" }, FillCase{ "unclosed", "a{b", "a{b" },
                       FillCase{ "closeOnly", "a}b", "a}b" }, FillCase{ "empty", "", "" },
                       FillCase{ "emptyName", "{}", "{}" }, FillCase{ "nestedOpen", "{{version}", "{1.0.2" },
                       FillCase{ "valueNotRescanned", "{brace}", "{version}" },
                       FillCase{ "repeated", "{version}/{version}", "1.0.2/1.0.2" },
                       FillCase{ "utf8Around", "Є {product} — v{version}", "Є Tonvessel — v1.0.2" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PlaceholderFilling, LastEntryOfANameWins)
{
    EXPECT_EQ (formatPlaceholders ("{v}", { { "v", "first" }, { "v", "second" } }), "second");
    EXPECT_EQ (formatPlaceholders ("{site}", { { "site", juce::String::fromUTF8 ("ünï") } }),
               juce::String::fromUTF8 ("ünï"));
}

TEST (CurlyApostrophes, ReplaceEveryStraightApostrophe)
{
    // E2 80 99 is the UTF-8 form of the curly apostrophe U+2019. A hex escape swallows every hex
    // digit after it, so these literals work only because the next character, such as t or s,
    // isn't one.
    EXPECT_EQ (withCurlyApostrophes ("don't"), "don\xE2\x80\x99t");
    // There is no pairing of quotes: the mark that opens 'Top' gets the same closing shape as the
    // one that ends it.
    EXPECT_EQ (withCurlyApostrophes ("Brambleworth's 'Top' Secret"),
               "Brambleworth\xE2\x80\x99s \xE2\x80\x99Top\xE2\x80\x99 Secret");
    // C3 BC is one two-byte character. It must come through whole, as the text has no straight
    // apostrophe to replace.
    EXPECT_EQ (withCurlyApostrophes ("Tonvessel \xC3\xBC"), "Tonvessel \xC3\xBC");
    EXPECT_EQ (withCurlyApostrophes (""), "");
}
