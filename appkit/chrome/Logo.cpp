// The built-in logo drawable.
#include "appkit/chrome/Logo.h"

#include "appkit/chrome/ChromeAssets.h"

namespace marrowind::appkit::chrome
{
// Turns SVG bytes into a drawable; logoDrawable does so once for the built-in logo and then
// returns the same pointer.
std::unique_ptr<juce::Drawable> parseLogo (const void* svg, std::size_t size)
{
    if (svg == nullptr || size == 0)
        return nullptr;
    return juce::Drawable::createFromImageData (svg, size);
}

const juce::Drawable* logoDrawable()
{
    // A failed parse is kept as null too and is not retried.
    static const std::unique_ptr<juce::Drawable> logo = parseLogo (assets::logoSvg, assets::logoSvgSize);
    return logo.get();
}
} // namespace marrowind::appkit::chrome
