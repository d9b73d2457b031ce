// The strict version form, version parsing and comparison.
#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace marrowind::appkit
{
struct VersionNumber
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=> (const VersionNumber&) const = default;
};

// Three dot-separated runs of 1 to 6 digits, optionally after one leading v or V when allowPrefix is set.
bool isStrictVersion (std::string_view text, bool allowPrefix = true) noexcept;

// Lenient read of major, minor and patch; missing parts are 0, a part of more than 6 digits gives 0.0.0.
VersionNumber parseVersion (std::string_view text) noexcept;

juce::String normaliseVersion (std::string_view text);

// True when candidate is a strict, non-zero version above current (or current is unusable).
bool isNewerVersion (std::string_view current, std::string_view candidate) noexcept;

// The trimmed text without a leading v or V when the rest is a strict version.
juce::String stripVersionPrefix (const juce::String& text);
} // namespace marrowind::appkit
