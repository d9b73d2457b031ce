// Font options built into a juce::Font.
#include "appkit/FontOptions.h"

namespace marrowind::appkit
{
FontOptions::FontOptions (float h) : height (h)
{
}

FontOptions::FontOptions (const juce::String& n, float h, int flags) : name (n), styleFlags (flags), height (h)
{
}

FontOptions::FontOptions (const juce::String& n, const juce::String& s, float h) : name (n), style (s), height (h)
{
}

FontOptions::FontOptions (juce::Typeface::Ptr t) : typeface (std::move (t))
{
}

FontOptions FontOptions::withName (const juce::String& n) const
{
    auto copy = *this;
    copy.name = n;
    return copy;
}

FontOptions FontOptions::withStyle (const juce::String& s) const
{
    auto copy = *this;
    copy.style = s;
    return copy;
}

FontOptions FontOptions::withStyleFlags (int flags) const
{
    auto copy = *this;
    copy.styleFlags = flags;
    return copy;
}

FontOptions FontOptions::withTypeface (juce::Typeface::Ptr t) const
{
    auto copy = *this;
    copy.typeface = std::move (t);
    return copy;
}

FontOptions FontOptions::withHeight (float h) const
{
    auto copy = *this;
    copy.height = h;
    copy.pointHeight = -1.0f;
    return copy;
}

FontOptions FontOptions::withPointHeight (float h) const
{
    auto copy = *this;
    copy.pointHeight = h;
    return copy;
}

FontOptions FontOptions::withKerningFactor (float k) const
{
    auto copy = *this;
    copy.kerningFactor = k;
    return copy;
}

FontOptions FontOptions::withHorizontalScale (float s) const
{
    auto copy = *this;
    copy.horizontalScale = s;
    return copy;
}

juce::Font FontOptions::toFont() const
{
    juce::Font font;
    if (typeface != nullptr)
        font = juce::Font (typeface);
    else
    {
        const auto family = name.isNotEmpty() ? name : juce::Font::getDefaultSansSerifFontName();
        font = style.isNotEmpty() ? juce::Font (family, style, height) : juce::Font (family, height, styleFlags);
    }

    font.setHeight (height);
    if (pointHeight > 0.0f)
        font = font.withPointHeight (pointHeight);
    if (kerningFactor != 0.0f)
        font.setExtraKerningFactor (kerningFactor);
    if (horizontalScale != 1.0f)
        font.setHorizontalScale (horizontalScale);
    return font;
}
} // namespace marrowind::appkit
