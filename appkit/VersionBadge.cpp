// The kit's version widget: two-line version label, update dot and the About panel launcher.
#include "appkit/VersionBadge.h"

#include "appkit/CallOut.h"
#include "appkit/Translations.h"
#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadgeAboutOverlay.h"
#include "appkit/VersionBadgePanel.h"
#include "appkit/VersionText.h"

namespace marrowind::appkit
{
// The badge draws the version above the format name, with a dot beside it when the checker reports
// an update. A click opens a fresh panel in a call-out, while showAbout puts one in an overlay
// that the badge owns. Both routes build the panel through makePanel. Closing the overlay goes
// through the message queue and ends in closeOverlay.
VersionBadge::VersionBadge (UpdateChecker& c, Config cfg, juce::String formatName)
    : checker (c), config (std::move (cfg)), format (std::move (formatName))
{
    // The brand's product name fills in for an empty name, and this must happen before the tooltip
    // below uses it.
    if (config.brand.has_value() && config.name.isEmpty())
        config.name = juce::String::fromUTF8 (withCurlyApostrophes (config.brand->product).c_str());

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (formatPlaceholders (tr ("{product} {version} ({format}). Click for updates"),
                                    { { "product", config.name },
                                      { "version", versionLabel (checker.getConfig().currentVersion) },
                                      { "format", format } }));
}

VersionBadge::~VersionBadge()
{
    // The overlay and its panel go first, while the badge they refer to is still whole.
    overlay.reset();
}

void VersionBadge::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const bool update = checker.hasUpdate();
    const auto top = 0.56f * b.getHeight();
    const auto version = versionLabel (checker.getConfig().currentVersion);

    const juce::Font big (14.0f, juce::Font::bold);
    g.setFont (big);
    g.setColour (update ? config.linkColour : juce::Colour (0xff8a8a92));
    g.drawText (version, b.withHeight (top), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (config.accentColour.withAlpha (0.9f));
    g.drawText (format, b.withTrimmedTop (top), juce::Justification::centredLeft, false);

    if (update)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (big, version, 0.0f, 0.0f);
        const auto l = glyphs.getBoundingBox (0, -1, true).getWidth();
        g.setColour (config.highlightColour);
        // The dot's centre is 7 px past the text and its radius is 3, so text 40 px wide puts the
        // dot from 44 to 50.
        g.fillEllipse (b.getX() + l + 7.0f - 3.0f, b.getY() + top * 0.5f - 3.0f, 6.0f, 6.0f);
    }
}

void VersionBadge::mouseUp (const juce::MouseEvent& e)
{
    // Releasing the button outside the badge cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    showCallOut (*this, makePanel (*this));
}

std::unique_ptr<VersionBadge::Panel> VersionBadge::makePanel (VersionBadge& badge)
{
    return std::make_unique<Panel> (badge, badge.config, badge.format);
}

void VersionBadge::showAbout (juce::Component* host, Page)
{
    if (host == nullptr)
        host = getTopLevelComponent();

    // A badge without a parent is its own top level and can't host an overlay, so it uses the
    // call-out.
    if (host == nullptr || host == this)
    {
        showCallOut (*this, makePanel (*this));
        return;
    }

    auto next = std::make_unique<AboutOverlay> (makePanel (*this), *host);
    overlay = std::move (next);

    const auto close = [safe = juce::Component::SafePointer<VersionBadge> (this)]
    {
        // The close request comes from inside the overlay or its panel, so deleting them at once
        // would destroy the object whose callback is still running. The safe pointer covers a
        // badge deleted before the message arrives.
        juce::MessageManager::callAsync (
            [safe]
            {
                if (safe != nullptr)
                    safe->closeOverlay();
            });
    };

    auto& panel = overlay->getPanel();
    panel.framed = true;
    panel.getCloseButton().setVisible (true);
    panel.onClose = close;
    overlay->onClose = close;

    overlay->setLookAndFeel (&getLookAndFeel());
    host->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    // Keyboard focus lets the overlay receive Escape.
    overlay->grabKeyboardFocus();
}

void VersionBadge::closeOverlay()
{
    // Moving to a local empties the member first, so getOverlay already returns null while the
    // overlay is being destroyed.
    auto closing = std::move (overlay);
}
} // namespace marrowind::appkit
