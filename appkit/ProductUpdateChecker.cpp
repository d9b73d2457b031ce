// The product's configuration of the release check.
#include "appkit/ProductUpdateChecker.h"

namespace kestrune
{
// Builds the update checker's configuration in two layers: makeUpdateDefaults sets the product's
// names and download page, and updateConfig adds access to the preferences and the keys.
marrowind::appkit::UpdateChecker::Config makeUpdateDefaults (const juce::String& version)
{
    marrowind::appkit::UpdateChecker::Config config;
    config.productName = "tonvessel";
    config.currentVersion = version;
    config.siteProduct = "brambleworth-tonvessel";
    // Joined once from the siteBase the Config starts with; changing siteBase afterwards leaves
    // this address as it was.
    config.siteDownloadPage = config.siteBase + productPagePath;
    return config;
}

marrowind::appkit::UpdateChecker::Config updateConfig (const juce::String& version, AppPreferences& preferences)
{
    auto config = makeUpdateDefaults (version);
    config.settings = [&preferences] { return preferences.getUserSettings(); };
    config.reloadSettings = [&preferences] { preferences.reload(); };
    config.lastSeenLatestKey = "lastSeenLatest";
    config.lastCheckEpochKey = "lastCheckEpoch";
    return config;
}
} // namespace kestrune
