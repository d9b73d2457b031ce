// The product's configuration of the version badge and its About panel.
#pragma once

#include "appkit/VersionBadge.h"

namespace kestrune::about
{
marrowind::appkit::VersionBadge::Config badgeConfig();

// The product icon: dark disc, violet and lilac rings and an orange dot at the upper left.
void drawProductIcon (juce::Graphics& g, float centreX, float centreY, float size);
} // namespace kestrune::about
