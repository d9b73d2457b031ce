// The product's configuration of the version badge: brand, links, build fields and credits.
#include "editor/AboutConfig.h"

#include "appkit/ProductUpdateChecker.h"
#include "appkit/ReleaseHosts.h"
#include "editor/ProductBrand.h"

#include "TonvesselBuildInfo.h"

#include <cmath>

namespace kestrune::about
{
// Gathers the brand, product address, build fields and credits into the version badge's
// configuration, and hands over the icon painter as a callback. The painter works in a 636-unit
// design square scaled to the requested size.
marrowind::appkit::VersionBadge::Config badgeConfig()
{
    marrowind::appkit::VersionBadge::Config c;
    c.brand = brandInfo;
    c.productUrl = juce::String ("https://") + marrowind::appkit::hosts::makerSite + productPagePath +
                   "?utm_source=tonvessel&utm_medium=plugin";
    c.commit = build::commit;
    c.buildTime = build::buildTime;
    c.dirty = build::dirty;
    c.os = build::os;
    c.arch = build::arch;
    c.builder = build::builder;
    c.distribution = build::distribution;
    c.drawIcon = drawProductIcon;

    // JUCE reports its name and version separated by a space; the credit row already has the name,
    // so only the part after the space is kept.
    const auto juceVersion = juce::SystemStats::getJUCEVersion().fromFirstOccurrenceOf (" ", false, false);
    c.credits = { { "marrowind-core", "v0.70.0", {}, {}, {} }, { "JUCE", juceVersion, {}, {}, {} } };
    return c;
}

void drawProductIcon (juce::Graphics& g, float cx, float cy, float size)
{
    // The outer ring's radius of 296 plus half its 44-unit stroke is 318, half of 636, so the icon
    // exactly fills size.
    const auto c = size / 636.0f;

    const auto disc = [&g] (float x, float y, float r, juce::uint32 colour)
    {
        g.setColour (juce::Colour (colour));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    };

    const auto ring = [&g, cx, cy] (float r, float width, juce::uint32 colour)
    {
        g.setColour (juce::Colour (colour));
        g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, width);
    };

    disc (cx, cy, 296.0f * c, 0xff0b0b11);
    ring (296.0f * c, 44.0f * c, 0xff9778ff);
    ring (176.0f * c, 44.0f * c, 0xffb9a6ff);
    disc (cx, cy, 48.0f * c, 0xff6652ac);

    // Equal offsets of 176 times the root of one half put the dot's centre on the inner ring's
    // midline.
    const auto d = 176.0f * c * std::sqrt (0.5f);
    // Painted before the orange dot and 22 units wider, it cuts a dark gap into the ring.
    disc (cx - d, cy - d, 86.0f * c, 0xff0b0b11);
    disc (cx - d, cy - d, 64.0f * c, 0xffff8a3d);
}
} // namespace kestrune::about
