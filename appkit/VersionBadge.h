// The kit's version widget and the record that describes its About panel.
#pragma once

#include "appkit/ReleaseHosts.h"
#include "appkit/chrome/BrandInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marrowind::appkit
{
// The badge combines a borrowed update checker with its own copy of the configuration, and hands
// both on to each panel it makes. The configuration carries the build facts, credits, colours and
// texts that the panel turns into rows, links and labels. Empty fields often switch a part off, so
// a caller fills in just what it has.
class UpdateChecker;

class VersionBadge : public juce::Component, public juce::SettableTooltipClient
{
public:
    // One row of the build table below the product's own. A non-empty commit or state replaces the
    // one parsed from version, and a non-empty repo turns the version and commit into links.
    struct Credit
    {
        juce::String name;
        juce::String version;
        juce::String repo;
        juce::String commit;
        juce::String state;
    };

    struct Config
    {
        juce::String name;
        juce::String productUrl;
        // A purely hexadecimal value is shown with a "g" in front; when empty, the commit parsed
        // from the current version stands.
        juce::String commit;
        juce::int64 buildTime = 0;
        // When set, the product's row shows "dirty" whatever state its version text carries.
        bool dirty = false;
        juce::String os;
        juce::String arch;
        juce::String builder;
        juce::String distribution;
        std::vector<Credit> credits;
        // Draws the icon in the brand mark; when empty, the panel draws a plain ring.
        std::function<void (juce::Graphics&, float centreX, float centreY, float size)> drawIcon;
        std::optional<chrome::BrandInfo> brand;
        juce::Colour brandMakerColour{ 0xffac93ff };
        juce::Colour brandProductColour{ 0xffffffff };
        std::optional<juce::Colour> brandProductHoverColour;
        juce::Colour accentColour{ 0xff7c4dff };
        juce::Colour linkColour{ 0xff9778ff };
        juce::Colour highlightColour{ 0xffff8822 };
        juce::Colour textColour{ 0xffd8d8d8 };
        juce::Colour backgroundColour{ 0xff111119 };
        // Text equal to the default is translated and may be swapped for the wording about the
        // maker's site; other text is kept, apart from its {site} placeholder.
        juce::String releaseDisclosure{ defaultReleaseDisclosure };
        juce::String releaseDisclosureDetail{ defaultReleaseDisclosureDetail };
        juce::String footnote;
        juce::String likePrompt{ defaultLikePrompt };
        juce::String donateLabel{ "Feed the Brambleworth" };
        // An empty value removes the whole donation row and makes the panel shorter.
        juce::String donateUrl{ juce::String ("https://") + hosts::makerSite + "/feed-the-brambleworth" };
    };

    static constexpr const char* defaultReleaseDisclosure =
        "Asks GitHub for the latest release. Nothing is sent to us.";
    static constexpr const char* defaultReleaseDisclosureDetail =
        "The request goes to {site}, the release service, which sees your IP address and this product's name and "
        "version. Nothing reaches us, and the versions are compared here on your machine.";
    static constexpr const char* defaultLikePrompt = "Like the app?";

    enum class Page
    {
        main
    };

    class Panel;
    class AboutOverlay;

    // The checker is held by reference and must outlive the badge.
    VersionBadge (UpdateChecker& checker, Config config, juce::String format);
    ~VersionBadge() override;

    // Opens the About overlay over host (the badge's top level when null), or a call-out without one.
    void showAbout (juce::Component* host, Page page);

    static std::unique_ptr<Panel> makePanel (VersionBadge& badge);

    UpdateChecker& getChecker() const noexcept { return checker; }
    const Config& getConfig() const noexcept { return config; }
    const juce::String& getFormat() const noexcept { return format; }
    AboutOverlay* getOverlay() const noexcept { return overlay.get(); }

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void closeOverlay();

    UpdateChecker& checker;
    Config config;
    juce::String format;
    // Owned here; the host has it only as a child component.
    std::unique_ptr<AboutOverlay> overlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionBadge)
};
} // namespace marrowind::appkit
