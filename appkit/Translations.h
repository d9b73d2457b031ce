// The kit's own texts in twelve languages, placeholder filling and curly apostrophes.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace marrowind::appkit
{
inline constexpr std::size_t numKitTexts = 17;

struct LanguageRecord
{
    const char* code;
    std::size_t codeLength;
    const char* englishName;
    // One translation per kit text, in the order of kitTexts(); null for English.
    const char* const* translations;
};

struct Placeholder
{
    std::string_view name;
    juce::String value;
};

// The English texts the kit translates, in table order.
std::span<const char* const> kitTexts() noexcept;

// The 12 language records, "en" first.
std::span<const LanguageRecord> languageTable() noexcept;

// Two-letter code for a display language such as "de-DE", "pt_BR", "German-Germany" or "de_DE.UTF-8";
// "en" when it names none of the table's languages.
juce::String languageCodeFor (const juce::String& displayLanguage);

// The language worked out once per process from the system's display language.
juce::String currentLanguage();

// The text in the given language, or the text itself when the language or the text is not in the table.
juce::String translate (std::string_view languageCode, const char* english);

// The text in the current language.
juce::String tr (const char* english);

// Replaces each {name} of a known entry by its value; unknown placeholders and lone braces stay.
juce::String formatPlaceholders (const juce::String& text, std::initializer_list<Placeholder> entries);

// Every straight apostrophe becomes U+2019.
std::string withCurlyApostrophes (std::string_view utf8);
} // namespace marrowind::appkit
