// Display forms of version texts, build times and link slugs shared by the version widgets.
#pragma once

#include <juce_core/juce_core.h>

namespace marrowind::appkit
{
// "v" before a version that starts with a digit; a leading V becomes v; other texts stay as they are.
juce::String versionLabel (const juce::String& text);

// The version label without a pre-release or build suffix when what is left is a strict version.
juce::String releaseVersionLabel (const juce::String& text);

// The build-stamp columns a version text gives (git-describe style: 1.0.3-4-gabc1234-dirty (local)).
struct StampFields
{
    juce::String version;
    juce::String state;
    juce::String commit;
    juce::String time;
};

StampFields parseStampVersion (const juce::String& text);

// A YYYYMMDDhhmmss UTC number as local "YYYY-MM-DD hh:mm (UTC+h)", or the number itself when invalid.
juce::String buildTimeText (juce::int64 buildTime);

// Lower case, only a-z, 0-9 and single inner hyphens.
juce::String linkSlug (const juce::String& text);
} // namespace marrowind::appkit
