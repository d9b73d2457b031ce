// Fonts of the chrome's small texts.
#include "appkit/chrome/ChromeText.h"

#include "appkit/chrome/ChromeTypeface.h"

namespace marrowind::appkit::chrome
{
juce::Font themeFont (const ChromeTheme& theme, float height, int fallbackStyle)
{
    if (theme.typeface != nullptr)
        return fontWithTypeface (theme.typeface, height);

    return juce::Font (height, fallbackStyle);
}
} // namespace marrowind::appkit::chrome
