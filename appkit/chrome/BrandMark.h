// The brand mark: logo, maker line and product line; a click opens the brand's page.
#pragma once

#include "appkit/chrome/BrandInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace marrowind::appkit::chrome
{
// Keeps a painter callback, two text lines with their colours and a URL text, and overrides the
// mouse and paint hooks through which JUCE drives a clickable component. Text geometry is kept
// apart from drawing: placementFor is const and hands a Placement back by value, so a caller can
// ask about a height the component does not have. The URL goes out through onOpenUrl, which
// whoever owns the mark assigns. The object cannot be copied.
class BrandMark : public juce::Component
{
public:
    using Painter = std::function<void (juce::Graphics&, juce::Rectangle<float>, bool hover)>;

    enum class Layout
    {
        badge = 0,
        header = 1
    };

    struct LineMetrics
    {
        float width = 0.0f;
        float above = 0.0f;
        float depth = 0.0f;
    };

    // Where the lines go at a height; valid is false when the metrics do not fit.
    struct Placement
    {
        // False by default, so a freshly built Placement counts as not fitting and its zeros are
        // no positions to draw at.
        bool valid = false;
        float side = 0.0f; // logo side and text block height
        float makerHeight = 0.0f, productHeight = 0.0f;
        float baseline1 = 0.0f, baseline2 = 0.0f;
        float width1 = 0.0f, width2 = 0.0f;
        float textX = 0.0f;
    };

    BrandMark (const BrandInfo& info, Painter painter);

    void setColours (juce::Colour maker, juce::Colour product);
    void setTint (juce::Colour tint);
    void setHoverColours (std::optional<juce::Colour> maker, std::optional<juce::Colour> product);
    void setLayout (Layout layout);
    void setLogoX (float x);

    int getIdealWidth (int height) const;
    Placement placementFor (float height) const;
    // The reference points into this object, so it must not outlive the mark; the next two getters
    // behave the same way.
    const juce::String& getUrlText() const noexcept { return urlText; }
    const juce::String& getMakerLine() const noexcept { return makerLine; }
    const juce::String& getProductLine() const noexcept { return productLine; }

    std::function<void (const juce::URL&)> onOpenUrl;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    // The flag decides, not the value: an explicit x of 0 stays 0, while an unset one gives 47.
    float logoX() const noexcept { return logoXSet ? logoXValue : 47.0f; }
    void drawLine (juce::Graphics&, const juce::String& text, float height, float x, float baseline) const;

    float logoXValue = 0.0f;
    bool logoXSet = false;
    juce::Colour makerColour{ 0xffffffff }, productColour{ 0xffffffff };
    juce::String makerLine, productLine, urlText;
    Painter painter;
    LineMetrics maker, product;
    juce::Colour tint{ 0xffffffff };
    Layout layout = Layout::badge;
    // An empty optional differs from every colour, transparent black included, so "no hover
    // colour" needs no reserved value.
    std::optional<juce::Colour> makerHover, productHover;
    float ascenderRatio = 0.0f, descenderRatio = 0.0f;
    float largestRatio = 1.6f;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandMark)
};
} // namespace marrowind::appkit::chrome
