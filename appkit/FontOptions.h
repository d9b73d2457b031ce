// Font options in the later JUCE style, built into a juce::Font of JUCE 7.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace marrowind::appkit
{
// A value record of how a font is wanted: a typeface, or a family name with style; a height or a point height.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float height);
    FontOptions (const juce::String& name, float height, int styleFlags);
    FontOptions (const juce::String& name, const juce::String& style, float height);
    explicit FontOptions (juce::Typeface::Ptr typeface);

    [[nodiscard]] FontOptions withName (const juce::String& name) const;
    [[nodiscard]] FontOptions withStyle (const juce::String& style) const;
    [[nodiscard]] FontOptions withStyleFlags (int styleFlags) const;
    [[nodiscard]] FontOptions withTypeface (juce::Typeface::Ptr typeface) const;
    [[nodiscard]] FontOptions withHeight (float height) const;
    [[nodiscard]] FontOptions withPointHeight (float pointHeight) const;
    [[nodiscard]] FontOptions withKerningFactor (float kerning) const;
    [[nodiscard]] FontOptions withHorizontalScale (float scale) const;

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getStyle() const noexcept { return style; }
    int getStyleFlags() const noexcept { return styleFlags; }
    juce::Typeface::Ptr getTypeface() const noexcept { return typeface; }
    float getHeight() const noexcept { return height; }
    float getPointHeight() const noexcept { return pointHeight; }
    float getKerningFactor() const noexcept { return kerningFactor; }
    float getHorizontalScale() const noexcept { return horizontalScale; }

    // A typeface wins over a name; without either the default sans-serif face is used.
    // A point height, when set, wins over the height.
    juce::Font toFont() const;
    operator juce::Font() const { return toFont(); }

private:
    template <typename T> FontOptions with (T FontOptions::*member, T value) const;

    juce::String name, style;
    int styleFlags = juce::Font::plain;
    juce::Typeface::Ptr typeface;
    float height = 14.0f;
    float pointHeight = -1.0f;
    float kerningFactor = 0.0f;
    float horizontalScale = 1.0f;
};
} // namespace marrowind::appkit
