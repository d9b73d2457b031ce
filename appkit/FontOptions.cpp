// Font options built into a juce::Font.
#include "appkit/FontOptions.h"

namespace marrowind::appkit
{
// Collects the wishes for a font by value and turns them into a juce::Font on request. The
// with-methods share one template that works on a copy, so calls can be chained and the source
// object stays unchanged. No font is built until toFont, which chooses the face first and then
// applies height, kerning and scale.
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

// The member pointer names the one field to replace; the others carry over from this object.
template <typename T> FontOptions FontOptions::with (T FontOptions::*member, T value) const
{
    auto copy = *this;
    copy.*member = std::move (value);
    return copy;
}

FontOptions FontOptions::withName (const juce::String& n) const
{
    return with (&FontOptions::name, n);
}

FontOptions FontOptions::withStyle (const juce::String& s) const
{
    return with (&FontOptions::style, s);
}

FontOptions FontOptions::withStyleFlags (int flags) const
{
    return with (&FontOptions::styleFlags, flags);
}

FontOptions FontOptions::withTypeface (juce::Typeface::Ptr t) const
{
    return with (&FontOptions::typeface, std::move (t));
}

FontOptions FontOptions::withKerningFactor (float k) const
{
    return with (&FontOptions::kerningFactor, k);
}

FontOptions FontOptions::withHorizontalScale (float s) const
{
    return with (&FontOptions::horizontalScale, s);
}

// The plain height is kept but overridden in toFont. A later withHeight cancels the point height
// again.
FontOptions FontOptions::withPointHeight (float h) const
{
    return with (&FontOptions::pointHeight, h);
}

FontOptions FontOptions::withHeight (float h) const
{
    // A plain height replaces a point height given before.
    return with (&FontOptions::height, h).with (&FontOptions::pointHeight, -1.0f);
}

juce::Font FontOptions::toFont() const
{
    juce::Font font;
    if (typeface != nullptr)
        font = juce::Font (typeface);
    else
    {
        const auto family = name.isNotEmpty() ? name : juce::Font::getDefaultSansSerifFontName();
        // A named style wins, and the style flags are then not used.
        font = style.isNotEmpty() ? juce::Font (family, style, height) : juce::Font (family, height, styleFlags);
    }

    // Needed for the typeface branch, which was given no height. It must precede the point height,
    // which replaces it.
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
