// The product's release checker and its configuration: maker-site mode, keys kept in the preferences.
#pragma once

#include "appkit/UpdateChecker.h"
#include "state/AppPreferences.h"

namespace kestrune
{
struct UpdateChecker : marrowind::appkit::UpdateChecker
{
    using marrowind::appkit::UpdateChecker::UpdateChecker;
};

inline constexpr const char* productPagePath = "/marrowind/tonvessel";

marrowind::appkit::UpdateChecker::Config makeUpdateDefaults (const juce::String& version);

// The preferences must outlive the checker: the settings function keeps a reference to them.
marrowind::appkit::UpdateChecker::Config updateConfig (const juce::String& version, AppPreferences& preferences);
} // namespace kestrune
